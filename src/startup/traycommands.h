#pragma once

// The tray handlers do no work themselves: each turns the clicked menu item into a command text and
// queues it as a command without a module name, which the dispatcher runs on a later tick. An item
// offers its trimmed text (the menu pads captions), its Tag (a 64-bit integer the menu builder keeps in
// QAction::data()) and its parent: the item of the submenu it sits in.

#include <QString>

class QAction;

namespace Tarn::TrayCommands {

enum class Kind {
    OffAllModules,
    MenuCommand,
    ModuleCommand,
    AddonCommand,
    DomainCommand,
    DomainOnCommand,
    DomainOffCommand,
    OnProjectModules,
    AliasCommand,
    ChangePHP,
    ChangeNode,
    ChangeWebServ,
    ChangeProfile,
};

// The command text of a click on item, for example "ModuleCommand/" + module + "/" + tag.
QString CommandText(Kind kind, const QAction *item);

// Queues the command of the click; nothing while start-up has not succeeded (Started false). Main
// thread.
void Queue(Kind kind, const QAction *item);

} // namespace Tarn::TrayCommands
