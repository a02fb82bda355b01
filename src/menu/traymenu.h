#pragma once

// The tray popup menu, built anew from App on every call: projects, modules, addons, the program's own
// commands, the all-off entry, Restart and Exit. Two popups take turns so that the one the tray icon
// offers is never touched while it may be open.

#include "runtime/tray.h"

#include <QSet>
#include <QString>
#include <functional>

class QAction;
class QMenu;

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::Menu {

// Fills the popup the tray icon does not offer (CVNSecMenu when it offers CVNMenu, else CVNMenu) and
// picks the normal or the red tray icons; builds nothing once an exit or restart was asked for and
// then ends with the main window's ClearMenu. Nothing while no tray is registered (no tray icon). Main
// thread; a record that lacks a key the menu reads raises the data tree's error.
void InitMenu();

// The callers' step after InitMenu: the tray icon offers the popup just built. Nothing once an exit or
// restart was asked for, so the empty popup of ClearMenu stays, and nothing without a registered tray.
void AttachBuiltMenu();

using AssocArrays::TAssoc;

// The state of one build of the tray menu and the conventions its sections share: formatted
// captions, section placement, group submenus and the conversion of menu-file items into entries.
struct TBuild
{
    QMenu *PopMenu = nullptr;
    // The minimum caption width of this build.
    int minWidth = 0;
    // Something is defective: the red tray icons.
    bool broken = false;
    // The group submenus already made in the current section.
    QSet<QString> tt;
    // The current section (or category of the program's own commands) produced an entry.
    bool inserted = false;

    QString Format(const QString &text) const;
    // A new entry of PopMenu with the formatted caption and the glyph name.
    QAction *Entry(const QString &caption, const QString &hint) const;
};

// The minimum caption width of App['system_settings']['min_menu_width']; a text that is no whole
// number of zero or more gives the default 23.
int MinMenuWidth();

// App['settings'][section][key] as a switch.
bool Setting(const char *section, const char *key);

// The settings keys of one section of the menu.
struct SectionKeys
{
    const char *shown;
    const char *submenu;
    const char *separator;
    const char *groups;
};

// Whether an entry goes into its group of count members.
bool GroupThreshold(int count, const char *groupsKey);

// The group submenu of name in header, made (and appended to header) on first use in the section.
QAction *Group(TBuild &build, QAction *header, const QString &name, const QString &hint);

// Puts the section's header on the menu after the section's walk: as one submenu or entry by entry,
// sorted first when sort is true, then the section's closing separator.
void PlaceSection(TBuild &build, QAction *header, const SectionKeys &keys, bool sort);

// The conditions that every menu-file command has: its need_use_wt and its work folder, whose
// placeholders are expanded in context (a domain key, a module or addon name, or none).
bool CommandConditionsHold(TAssoc &item, const QString &context);

// The need_category condition of a menu-file item: empty, or the category ignoring case.
bool CategoryConditionHolds(TAssoc &item, const QString &category);
// A condition that compares a switch of a menu-file item with a state: empty holds always.
bool SwitchConditionHolds(TAssoc &item, const char *key, bool state);

// The caption of a menu-file item with the placeholders that need no context expanded, unformatted.
QString ItemCaption(TAssoc &item);

// The records of App[node] ("domains", "modules", "addons") that a section lists: none (nullptr) unless
// start-up succeeded and there is at least one.
TAssoc *SectionRecords(const char *node);

// The items of App['menu'][node]; nullptr when there is none.
TAssoc *MenuItems(const char *node);

// A shown menu-file command of a project, module or addon as entries of parent.
void AddItemCommand(const TBuild &build, QAction *parent, TAssoc &item, Tray::Handler handler);

// Fills entry's submenu when it is about to show, from the data of then: a menu of many projects or
// modules would otherwise make every one's entries and lists at every build. The submenu itself is made
// once the menu that entry sits in is about to show (SubmenuWhenShown). The fill keeps only
// guarded pointers, since a later build frees the entries of this one; it gets a build with this one's
// owner menu and width, and finds the record it fills from itself, as the data may have changed.
void FillWhenShown(const TBuild &build, QAction *entry, std::function<void(const TBuild &, QAction *)> fill);

// The parts of the tray menu, each appended to the popup of the build in this order.

// One entry per project, grouped by top-level domain or category, disabled ones in the archive.
void AddProjects(TBuild &build);
// One entry per module with its commands and profile choice.
void AddModules(TBuild &build);
// One entry per addon that has commands.
void AddAddons(TBuild &build);
// The program's own commands and categories of App['menu']['.root'].
void AddProgramCommands(TBuild &build);
// The entry that switches every module off.
void AddAllOff(TBuild &build);
// Restart and Exit.
void AddRestartAndExit(TBuild &build);

} // namespace Tarn::Menu
