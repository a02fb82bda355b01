#pragma once

// Menu entries of the tray menu and the small routines that every part of its construction uses. An
// entry is a QAction owned by the popup being built; it keeps its Tag in data(), its glyph name (Hint)
// in statusTip() and the handler it is bound to in a property. An entry holds children once a submenu
// was given to it, so a child's parent entry is the menuAction() of the submenu it sits in.

#include "runtime/tray.h"

#include <QList>
#include <QString>
#include <functional>

class QAction;
class QMenu;

namespace Tarn::Menu {

// The glyph name that marks a group entry for the sort, and the archive of disabled projects.
inline constexpr char GroupHint[] = "briefcase";

// Text left-justified and padded with blanks to minWidth characters; a longer text stays whole.
QString Padded(const QString &text, int minWidth);

QString Hint(const QAction *item);
void SetHint(QAction *item, const QString &hint);
qint64 Tag(const QAction *item);
void SetTag(QAction *item, qint64 tag);
// The caption exactly as it was given ("-" for a separator): what the sort compares and the command
// texts carry. A menu shows it with "&" as itself, not as a mnemonic, and a TAB as blanks up to the
// next multiple of eight characters, not as the start of a shortcut column.
QString Caption(const QAction *item);
void SetCaption(QAction *item, const QString &caption);
// The caption as an entry shows it.
QString ShownCaption(const QString &caption);

// Binds a click on item to handler of the main window (through the registered tray).
void Bind(QAction *item, Tray::Handler handler);

// A new, empty entry owned by owner (the popup being built).
QAction *CreateMenuItem(QMenu *owner);
// A separator at the end of the top level of popMenu when hr is true.
void BuildA(bool hr, QMenu *popMenu);
// A separator as the last child of item when hr is true.
void BuildB(bool hr, QAction *item);

// The submenu of item, drawn like the menu that owns item; made, still empty, when item has none.
QMenu *Submenu(QAction *item);
// Gives item its submenu, still empty, only once the menu that item sits in is about to show, and then
// calls made with it: a menu of hundreds of projects would otherwise make a submenu for each of them at
// every build, and most are never opened. Until then item has no children and shows as a plain entry.
void SubmenuWhenShown(QAction *item, std::function<void(QMenu *)> made);
// Makes the submenus that the entries of menu wait for (SubmenuWhenShown). Every submenu does so when
// it is about to show; a popup, and a submenu filled when it shows, call it themselves.
void MakeWaitingSubmenus(QMenu *menu);
// Appends child as the last child of item, in its submenu.
void AppendChild(QAction *item, QAction *child);
// The children of item, in their order; none while it has no submenu.
QList<QAction *> Children(const QAction *item);
// The first child whose caption equals text, ignoring case and "&"; nullptr when there is none.
QAction *Find(const QAction *item, const QString &text);

// Reorders the children of item: all other entries in natural order of their captions, then, when
// there are group entries, one separator and the group entries in that order. Recursive also sorts
// every child's children.
void SortMenuItems(QAction *item, bool Recursive);

} // namespace Tarn::Menu
