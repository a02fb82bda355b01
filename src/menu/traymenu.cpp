/*
 * Rebuilds the tray popup that is not on offer and holds the helpers its sections share. InitMenu
 * empties that popup, lets each section add its entries through one TBuild, then picks the icon
 * list; AttachBuiltMenu must follow to put the result on offer. Sections collect entries under a
 * header, and PlaceSection moves them to the popup. Submenus given to FillWhenShown stay empty
 * until they open, so their code runs after the build has ended and may keep nothing that points
 * into it.
 */
#include "menu/traymenu.h"

#include "catalogue/placeholders.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/valuesyntax.h"
#include "menu/menudraw.h"
#include "menu/menuitems.h"
#include "runtime/tray.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>

namespace Tarn::Menu {

namespace {

constexpr int DefaultMinMenuWidth = 23;
const QString PathSeparator = QStringLiteral("/");

bool WorkFolderExists(TAssoc &item, const QString &context)
{
    // An expansion that comes out empty becomes "/", which is a directory on Linux, so the command
    // is then kept.
    QString folder = Env::Cfg(context, PathSeparator, item["work_directory"].Val().ToString(), true, true);
    if (!folder.endsWith(PathSeparator)) {
        folder += PathSeparator;
    }
    return QFileInfo(folder).isDir();
}

QMenu *TargetMenu(Tray::TTray &tray)
{
    // When neither popup is on offer, the first one is chosen.
    return tray.OfferedMenu() == tray.FirstMenu() ? tray.SecondMenu() : tray.FirstMenu();
}

// Removes and frees every entry and submenu of an earlier build.
void Empty(QMenu *popMenu)
{
    popMenu->clear();
    // clear() takes the entries off the popup but leaves its submenus alive, as well as child
    // actions that were never listed on it. Both would pile up with each build. Only direct
    // children are searched, because deeper ones go with their parent.
    for (QMenu *submenu : popMenu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly)) {
        delete submenu;
    }
    for (QAction *entry : popMenu->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly)) {
        // The popup's own menuAction is a child of it too and must outlive the emptying.
        if (entry != popMenu->menuAction()) {
            delete entry;
        }
    }
}

constexpr char HookedProperty[] = "trayWaitingSubmenusHooked";

// A popup lives as long as the tray and serves every build: it is hooked once.
void HookWaitingSubmenus(QMenu *popMenu)
{
    if (!popMenu->property(HookedProperty).toBool()) {
        QObject::connect(popMenu, &QMenu::aboutToShow, popMenu, [popMenu] { MakeWaitingSubmenus(popMenu); });
        popMenu->setProperty(HookedProperty, true);
    }
}

bool AnyTaskDefected()
{
    TAssoc &tasks = (*App)["tasks"];
    for (const Variant &key : tasks.Keys()) {
        if (tasks[key]["defected"].Val().ToBool()) {
            return true;
        }
    }
    return false;
}

} // namespace

void InitMenu()
{
    Tray::TTray *tray = Tray::Registered();
    if (tray == nullptr) {
        return;
    }
    TBuild build;
    build.minWidth = MinMenuWidth();
    if (!tray->Animating()) {
        tray->SetImageIndex(0);
        tray->SetImageIndex(1);
    }
    if (RunState < Running) {
        // From here on the build changes a popup, so this test has to come before Empty.
        return;
    }
    build.PopMenu = TargetMenu(*tray);
    Empty(build.PopMenu);
    HookWaitingSubmenus(build.PopMenu);
    // Qt would otherwise hide separators at the ends of the menu and merge neighbouring ones.
    build.PopMenu->setSeparatorsCollapsible(false);
    ApplyDrawing(build.PopMenu, OwnerDrawing());
    build.broken = AnyTaskDefected();

    AddProjects(build);
    // Group names count per section. A name left over from the projects would make Group skip
    // creating the modules' group of that name and then search for it under the wrong header.
    build.tt.clear();
    AddModules(build);
    build.tt.clear();
    AddAddons(build);
    AddProgramCommands(build);
    BuildA(true, build.PopMenu);
    AddAllOff(build);
    AddRestartAndExit(build);
    SetGlyphIconsWhenShown(build.PopMenu);

    // Read after the sections have run, since they get the build by reference and can set broken
    // as well.
    tray->UseList(build.broken || (selfchecked && !Started) ? Tray::IconList::Red : Tray::IconList::Normal);
    // RunState was at least Running when the build began, so this holds only if it dropped in the
    // meantime.
    if (RunState < Running) {
        tray->ClearMenu();
    }
}

void AttachBuiltMenu()
{
    Tray::TTray *tray = Tray::Registered();
    if (tray != nullptr && RunState >= Running) {
        // TargetMenu gives the popup that InitMenu filled only while the offer is unchanged, so
        // nothing may call Offer between the two steps.
        tray->Offer(TargetMenu(*tray));
    }
}

QString TBuild::Format(const QString &text) const
{
    return Padded(text, minWidth);
}

QAction *TBuild::Entry(const QString &caption, const QString &hint) const
{
    // The popup owns the new entry but does not list it yet; the caller still has to place it.
    QAction *entry = CreateMenuItem(PopMenu);
    SetCaption(entry, Format(caption));
    SetHint(entry, hint);
    return entry;
}

int MinMenuWidth()
{
    bool whole = false;
    const int width = (*App)["system_settings"]["min_menu_width"].Val().ToString().trimmed().toInt(&whole);
    // "40" gives 40 and "0" stays 0, while "", "12px" and "-3" give the default.
    return whole && width >= 0 ? width : DefaultMinMenuWidth;
}

bool Setting(const char *section, const char *key)
{
    return (*App)["settings"][section][key].Val().ToBool();
}

bool GroupThreshold(int count, const char *groupsKey)
{
    // With do_not_group_single_item on, a group of one fails 1 >= 2 and its entry stays ungrouped;
    // with it off, one member is enough.
    const int least = Setting("menu", "do_not_group_single_item") ? 2 : 1;
    return count >= least && Setting("menu", groupsKey);
}

QAction *Group(TBuild &build, QAction *header, const QString &name, const QString &hint)
{
    if (!build.tt.contains(name)) {
        AppendChild(header, build.Entry(name, hint));
        build.tt.insert(name);
    }
    // tt holds the plain name but the entry carries the padded caption, so the search must pad the
    // name in the same way.
    return Find(header, build.Format(name));
}

void PlaceSection(TBuild &build, QAction *header, const SectionKeys &keys, bool sort)
{
    const bool shown = Setting("menu", keys.shown);
    if (build.inserted && shown && !Children(header).isEmpty()) {
        if (sort) {
            SortMenuItems(header, false);
        }
        if (Setting("menu", keys.submenu)) {
            build.PopMenu->addAction(header);
        } else {
            // The entries belong to the popup, the header's submenu only lists them: freeing the submenu
            // lets them go at once, where taking each out would cost the square of their number.
            const QList<QAction *> entries = Children(header);
            // The list was copied beforehand because the submenu is where Children finds the
            // entries.
            delete header->menu();
            build.PopMenu->addActions(entries);
        }
    }
    // Runs even when nothing was placed; the flag then tells BuildA whether a separator is due.
    BuildA(Setting("menu", keys.separator) && build.inserted && shown, build.PopMenu);
}

bool CommandConditionsHold(TAssoc &item, const QString &context)
{
    const QString needUseWt = item["need_use_wt"].Val().ToString();
    // An empty need_use_wt sets no condition; otherwise it must equal the use_win_terminal
    // setting, so a false value asks for that setting to be off.
    if (!needUseWt.isEmpty() && Utils::IniReadBool(needUseWt) != Setting("general", "use_win_terminal")) {
        return false;
    }
    return WorkFolderExists(item, context);
}

bool CategoryConditionHolds(TAssoc &item, const QString &category)
{
    const QString needed = item["need_category"].Val().ToString();
    return needed.isEmpty() || needed.toLower() == category.toLower();
}

bool SwitchConditionHolds(TAssoc &item, const char *key, bool state)
{
    const QString value = item[key].Val().ToString();
    return value.isEmpty() || Utils::IniReadBool(value) == state;
}

QString ItemCaption(TAssoc &item)
{
    return Env::Cfg(QString(), PathSeparator, item["caption"].Val().ToString(), false, false);
}

TAssoc *SectionRecords(const char *node)
{
    // IsSet goes first so that the node is read only where it exists. The pointer returned refers
    // into App's own tree and is good only as long as that node stays.
    if (!Started || !App->IsSet(node) || (*App)[node].Count() == 0) {
        return nullptr;
    }
    return &(*App)[node];
}

TAssoc *MenuItems(const char *node)
{
    TAssoc &menu = (*App)["menu"];
    if (!menu.IsSet(node) || menu[node].Count() == 0) {
        return nullptr;
    }
    return &menu[node];
}

void AddItemCommand(const TBuild &build, QAction *parent, TAssoc &item, Tray::Handler handler)
{
    // A lone "-" becomes a separator and no entry, and its hr_before and hr_after are not read.
    if (item["caption"].Val().ToString() == QStringLiteral("-")) {
        BuildB(true, parent);
        return;
    }
    BuildB(item["hr_before"].Val().ToBool(), parent);
    QAction *entry = build.Entry(ItemCaption(item), item["icon"].Val().ToString());
    SetTag(entry, item["tag"].Val().ToInt64());
    Bind(entry, handler);
    AppendChild(parent, entry);
    BuildB(item["hr_after"].Val().ToBool(), parent);
}

void FillWhenShown(const TBuild &build, QAction *entry, std::function<void(const TBuild &, QAction *)> fill)
{
    // The build is a local of its caller and gone by the time the submenu opens, so the popup and
    // the width are captured from it one by one.
    SubmenuWhenShown(entry, [fill = std::move(fill), owner = QPointer<QMenu>(build.PopMenu),
                             guarded = QPointer<QAction>(entry), minWidth = build.minWidth](QMenu *submenu) {
        QObject::connect(
            submenu, &QMenu::aboutToShow, submenu,
            [submenu, fill, owner, guarded, minWidth] {
                if (owner.isNull() || guarded.isNull() || App == nullptr) {
                    return;
                }
                // A fresh build starts with no group names and with broken off. What fill sets in
                // it is dropped afterwards, so a late fill cannot change the tray icon.
                TBuild now;
                now.PopMenu = owner;
                now.minWidth = minWidth;
                fill(now, guarded);
                // The entries that fill has just added may wait for submenus of their own, which
                // have to exist before this one is shown.
                MakeWaitingSubmenus(submenu);
                SetGlyphIcons(submenu);
            },
            Qt::SingleShotConnection);
    });
}

} // namespace Tarn::Menu
