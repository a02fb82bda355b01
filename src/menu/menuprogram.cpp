/*
 * Turns the tree under App['menu']['.root'] into menu entries and appends the fixed closing
 * entries. A node with a tag is a command, and a non-empty node without one is a category, which
 * may hold one further level of subcategories. AddCommand serves every level alike because a Level
 * tells it where separators and entries go, and WordOf picks the handler.
 */
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/utils_text.h"
#include "menu/menuitems.h"
#include "menu/traymenu.h"
#include "runtime/lang.h"

#include <QAction>
#include <QMenu>
#include <functional>

// The program's own commands: the items of the program's menu file and its categories, then Restart
// and Exit.

namespace Tarn::Menu {

namespace {

struct CommandWord
{
    const char *word;
    Tray::Handler handler;
    // Offered also after a failed start, so that the user can look into it.
    bool keptAfterFailedStart;
};

// Restart and exit commands from the menu data are dropped after a failed start, but
// AddRestartAndExit makes its own pair without that test.
constexpr CommandWord CommandWords[] = {
    {"command_open_logs_viewer", Tray::Handler::LogMenuItemClick, true},
    {"command_open_idn_converter", Tray::Handler::ConverterMenuItemClick, false},
    {"command_open_options", Tray::Handler::PanelMenuItemClick, true},
    {"command_restart", Tray::Handler::RestartMenuItemClick, false},
    {"command_exit", Tray::Handler::ExitMenuItemClick, false},
};

CommandWord WordOf(const QString &command)
{
    for (const CommandWord &word : CommandWords) {
        if (command == QLatin1String(word.word)) {
            return word;
        }
    }
    // Any other command text goes to the general MenuCommand handler and is not kept after a
    // failed start.
    return {"", Tray::Handler::MenuCommand, false};
}

// Where the entries of one level go: separators and appended entries.
struct Level
{
    std::function<void(bool)> separator;
    std::function<void(QAction *)> append;
};

// One command of the program's menu. False when its conditions left it out, separators included.
bool AddCommand(const TBuild &build, TAssoc &node, const Level &level)
{
    if (!CommandConditionsHold(node, QString())) {
        return false;
    }
    level.separator(node["hr_before"].Val().ToBool());
    const CommandWord word = WordOf(node["command"].Val().ToString());
    QAction *entry = build.Entry(ItemCaption(node), node["icon"].Val().ToString());
    SetTag(entry, node["tag"].Val().ToInt64());
    Bind(entry, word.handler);
    // Until selfchecked is set, every entry is appended. With selfchecked true and Started false,
    // command_open_options stays and command_exit is deleted, since the popup would otherwise own
    // an entry that no menu shows. The result is true in both cases.
    if (!selfchecked || Started || word.keptAfterFailedStart) {
        level.append(entry);
    } else {
        delete entry;
    }
    level.separator(node["hr_after"].Val().ToBool());
    return true;
}

Level InEntry(QAction *parent)
{
    // The lambdas copy the parent pointer, so the Level stays usable after this call as long as
    // the parent entry lives.
    return {[parent](bool hr) { BuildB(hr, parent); },
            [parent](QAction *entry) { AppendChild(parent, entry); }};
}

QString CategoryName(const Variant &key)
{
    return Utils::SeparateRight(key.ToString(), QStringLiteral("---"));
}

void AddCategory(TBuild &build, const Variant &key, TAssoc &category)
{
    build.inserted = false;
    QAction *group = build.Entry(CategoryName(key), QStringLiteral("folder"));
    for (const Variant &key2 : category.AscKeys()) {
        TAssoc &node = category[key2];
        if (node.IsSet("tag")) {
            if (AddCommand(build, node, InEntry(group))) {
                build.inserted = true;
            }
        } else if (node.Count() > 0) {
            QAction *sub = build.Entry(CategoryName(key2), QStringLiteral("folder"));
            // This is the deepest level: each node here is taken as a command, with no test for a
            // tag.
            for (const Variant &key3 : node.AscKeys()) {
                AddCommand(build, node[key3], InEntry(sub));
            }
            if (!Children(sub).isEmpty()) {
                AppendChild(group, sub);
                build.inserted = true;
            }
        }
    }
    // AddCommand returns true even for an entry it deleted after a failed start, so inserted alone
    // does not prove that the group has children; a group without them is left out of the popup.
    if (build.inserted && !Children(group).isEmpty()) {
        build.PopMenu->addAction(group);
    }
}

void AddClosingEntry(const TBuild &build, const char *langKey, const char *glyph, Tray::Handler handler)
{
    QAction *entry = build.Entry(Lang(langKey), QString::fromLatin1(glyph));
    Bind(entry, handler);
    build.PopMenu->addAction(entry);
}

} // namespace

void AddProgramCommands(TBuild &build)
{
    TAssoc &menu = (*App)["menu"];
    if (!menu.IsSet(".root")) {
        return;
    }
    TAssoc &root = menu[".root"];
    QMenu *popMenu = build.PopMenu;
    const Level topLevel{[popMenu](bool hr) { BuildA(hr, popMenu); },
                         [popMenu](QAction *entry) { popMenu->addAction(entry); }};
    for (const Variant &key : root.AscKeys()) {
        TAssoc &node = root[key];
        if (node.IsSet("tag")) {
            AddCommand(build, node, topLevel);
        } else if (node.Count() > 0) {
            AddCategory(build, key, node);
        }
    }
}

void AddRestartAndExit(TBuild &build)
{
    // The width is set on the shared build before the two entries are made and is not restored
    // afterwards.
    build.minWidth = MinMenuWidth();
    AddClosingEntry(build, "restart", "redo", Tray::Handler::RestartMenuItemClick);
    AddClosingEntry(build, "exit", "sign-out", Tray::Handler::ExitMenuItemClick);
}

} // namespace Tarn::Menu
