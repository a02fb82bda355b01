/*
 * Reads a menu file and adds its items to the "menu" node of the application tree. Each INI
 * section is one item; its category and name form a path whose elements become submenus.
 * ReadSection turns the path into at most three levels of nodes and SetMenuItemValues fills the
 * last one. Keys start with a running number from the shared menu_counter, while a record kept for
 * one file lets later sections find the submenus that earlier ones made.
 */
#include "catalogue/menufile.h"

#include "catalogue/placeholders.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/meminifile.h"
#include "core/strutilsex.h"
#include "core/valuesyntax.h"

#include <QFileInfo>

namespace Tarn::Catalogue {
namespace {

const QString Separator = QStringLiteral("\\");
const QString Root = QStringLiteral(".root");

// The objects an item can be bound to: the menu path's prefix and the first-level key it leads to.
const QStringList BindingPrefixes = {QStringLiteral(".root\\projects\\"), QStringLiteral(".root\\modules\\"),
                                     QStringLiteral(".root\\addons\\")};
// Matched with BindingPrefixes by index, so both lists must keep the same order and length.
const QStringList BindingKeys = {QStringLiteral("projects\\"), QStringLiteral("modules\\"),
                                 QStringLiteral("addons\\")};

// A path below an object's prefix that names the object (projects\site.test\Open) binds the item to it:
// the object's name goes to ADom and the path loses it.
void ProcessMenuSection(const QString &ASearch, const QString &AMenuPrefix, QString &AMenuRoot, QString &ADom)
{
    // ".root\projects\site.test\Open" leaves "site.test\Open", so ADom becomes "site.test" and
    // AMenuRoot "projects\Open". With ".root\projects\Open" no separator remains and both stay
    // unchanged.
    if (!AnsiUpperCase(AMenuRoot).startsWith(AnsiUpperCase(ASearch)))
        return;
    const QString rest = StrUtilsEx::Replace(AMenuRoot, ASearch, QString(),
                                             StrUtilsEx::rfReplaceAll | StrUtilsEx::rfIgnoreCase);
    const qsizetype slash = rest.indexOf(Separator);
    if (slash < 0)
        return;
    ADom = rest.left(slash);
    AMenuRoot = AMenuPrefix + rest.mid(slash + 1);
}

TAssoc &Child(TAssoc &parent, const QString &key)
{
    return parent.IsSet(key) ? parent[key] : parent.Add(key);
}

// The key a path element got at its first use in this file, recorded in tmparr below its parent.
QString KeyOf(TAssoc &recorded, const QString &element, const QString &firstUse)
{
    // Later uses get the key of the first one, whatever firstUse they pass; this is what gathers
    // items of one category under one submenu.
    if (!recorded.IsSet(element))
        recorded.Add(element, firstUse);
    return recorded[element].Val().ToString();
}

// Creates the item node with its fields; items of the second level carry the object they are bound to.
void SetMenuItemValues(TAssoc &parent, const QString &key, const TMemIniFile &ini, const QString &Section,
                       bool IncludeObj, const QString &DomValue)
{
    auto text = [&](const char *name, const QString &def = QString()) {
        return ini.ReadString(Section, QLatin1String(name), def);
    };
    auto flag = [&](const char *name) { return Utils::IniReadBool(text(name, QStringLiteral("off"))); };

    TAssoc &item = parent.Add(key);
    // ReadSection has just advanced the counter for this item, so tag and key share a number: 7
    // gives the key prefix "7---" and the tag 90007.
    item.Add("tag", menu_counter.load() + 90000);
    item.Add("caption", text("caption"));
    item.Add("work_directory", text("work_directory", QStringLiteral("{root_dir}")));
    item.Add("hide", flag("hide"));
    item.Add("icon", text("icon"));
    item.Add("hr_after", flag("hr_after"));
    item.Add("hr_before", flag("hr_before"));
    item.Add("need_state", text("need_state"));
    item.Add("need_shell", text("need_shell"));
    // Both lists hold the same six fields; only the order of the first two differs, and with it
    // the order in which the children are added.
    static const char *const boundOrder[] = {"need_category", "need_start_cmd", "need_web_ui",
                                             "need_use_wt",   "need_alias",     "command"};
    static const char *const nestedOrder[] = {"need_start_cmd", "need_category", "need_web_ui",
                                              "need_use_wt",    "need_alias",    "command"};
    for (const char *name : IncludeObj ? boundOrder : nestedOrder)
        item.Add(name, text(name));
    if (IncludeObj)
        item.Add("obj", DomValue);
}

void ReadSection(const TMemIniFile &ini, const QString &S, TAssoc &tmparr)
{
    // A section is on unless it says otherwise. Sections that are off or have no command are left
    // before the counter moves, so they use up no number.
    if (!Utils::IniReadBool(ini.ReadString(S, QStringLiteral("enabled"), QStringLiteral("on"))))
        return;
    if (ini.ReadString(S, QStringLiteral("command"), QString()).isEmpty())
        return;

    QString dom;
    QString menuRoot = Root + Separator + S;
    const QString category = ini.ReadString(S, QStringLiteral("category"), QString());
    // Expansion covers the category and the section name together; a section without a category
    // keeps its name unexpanded.
    if (!category.isEmpty())
        menuRoot = Root + Separator + Env::Cfg(QString(), Separator, category + Separator + S, false, false);
    // Once one prefix has matched and been replaced, the path no longer starts with ".root", so
    // the remaining prefixes leave it alone.
    for (qsizetype i = 0; i < BindingPrefixes.size(); ++i)
        ProcessMenuSection(BindingPrefixes[i], BindingKeys[i], menuRoot, dom);
    // Handles paths below a prefix that named no object: ".root\projects\Open" becomes
    // "projects\Open" while dom stays empty.
    menuRoot = StrUtilsEx::Str_Replace(menuRoot, BindingPrefixes, BindingKeys,
                                       StrUtilsEx::rfReplaceAll | StrUtilsEx::rfIgnoreCase);

    const QStringList path = menuRoot.split(Separator);
    const QString prefix = QString::number(++menu_counter) + QStringLiteral("---");
    TAssoc &menu = (*App)["menu"];
    // Two elements put the item right below its first-level node, which is found by its plain name
    // without a number.
    if (path.size() == 2) {
        SetMenuItemValues(Child(menu, path[0]), prefix + path[1], ini, S, true, dom);
        return;
    }
    // Deeper paths are dropped without a message, though their number is already spent.
    if (path.size() != 3 && path.size() != 4)
        return;
    const QString &first = path[0];
    // ".root" keeps its plain key, so nested items join the same root node across files. Other
    // first elements get a numbered key.
    const QString firstKey = KeyOf(tmparr, first, first == Root ? Root : prefix + first);
    TAssoc &recordedFirst = tmparr[first];
    // With category "Tools", section "Open" at number 7 creates "7---Tools" and puts "7---Open" in
    // it. Section "Close" at number 8 finds the recorded key and becomes "8---Close" in the same
    // submenu.
    TAssoc *node = &Child(Child(menu, firstKey), KeyOf(recordedFirst, path[1], prefix + path[1]));
    if (path.size() == 4)
        node = &Child(*node, KeyOf(recordedFirst[path[1]], path[2], prefix + path[2]));
    SetMenuItemValues(*node, prefix + path.last(), ini, S, false, QString());
}

} // namespace

// Returns an empty string on success and also when the file does not exist; otherwise the text of
// the exception. Items added before the exception stay in the menu.
QString ReadMenuFile(const QString &MenuFile)
{
    if (!QFileInfo::exists(MenuFile))
        return QString();
    try {
        // Lives for one file, so a category of the same name in another file gets a submenu of its
        // own.
        TAssoc tmparr(true);
        const TMemIniFile ini(MenuFile);
        QStringList sections;
        ini.ReadSections(sections);
        for (const QString &S : sections)
            ReadSection(ini, S, tmparr);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

} // namespace Tarn::Catalogue
