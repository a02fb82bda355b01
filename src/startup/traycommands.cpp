/*
 * Turns a clicked tray item into a slash-separated command text and hands it to the command queue.
 * CommandText looks at the item, its parent and its grandparent, and the kind decides which
 * captions and tags go in and in what order. Queue builds the text only once start-up has
 * succeeded and does the queueing under a guard.
 */
#include "startup/traycommands.h"

#include "api/api.h"
#include "core/ansistr.h"
#include "core/globals.h"
#include "startup/handlerguard.h"

#include <QAction>
#include <QMenu>

namespace Tarn::TrayCommands {

namespace {

// The item of the submenu that holds item; nullptr for an item that sits in no menu.
const QAction *Parent(const QAction *item)
{
    // Accepting null lets CommandText chain two lookups: an item without a parent gets a null
    // grandparent too.
    if (item == nullptr) {
        return nullptr;
    }
    // An action can be attached to objects other than menus; the first QMenu found counts as its
    // holder.
    for (QObject *holder : item->associatedObjects()) {
        if (auto *menu = qobject_cast<QMenu *>(holder)) {
            return menu->menuAction();
        }
    }
    return nullptr;
}

QString Caption(const QAction *item)
{
    return item == nullptr ? QString() : Trim(item->text());
}

QString Tag(const QAction *item)
{
    // A missing item gives 0 rather than an empty part, so the number of parts stays the same.
    return QString::number(item == nullptr ? 0 : item->data().toLongLong());
}

QString Join(std::initializer_list<QString> parts)
{
    return QStringList(parts).join(u'/');
}

} // namespace

QString CommandText(Kind kind, const QAction *item)
{
    const QAction *parent = Parent(item);
    const QAction *grandParent = Parent(parent);
    switch (kind) {
    case Kind::OffAllModules:
        return "OffAllModules";
    case Kind::MenuCommand:
        return Join({"MenuCommand", Tag(item)});
    case Kind::ModuleCommand:
        return Join({"ModuleCommand", Caption(parent), Tag(item)});
    case Kind::AddonCommand:
        return Join({"AddonCommand", Caption(parent), Tag(item)});
    case Kind::DomainCommand:
        // With parent caption "blog", parent tag 3 and item tag 5 this gives
        // "DomainCommand/blog/3/5".
        return Join({"DomainCommand", Caption(parent), Tag(parent), Tag(item)});
    case Kind::DomainOnCommand:
        return Join({"DomainOnCommand", Caption(parent), Tag(parent)});
    case Kind::DomainOffCommand:
        return Join({"DomainOffCommand", Caption(parent), Tag(parent)});
    case Kind::OnProjectModules:
        return Join({"OnProjectModules", Caption(parent), Tag(parent)});
    case Kind::AliasCommand:
        return Join({"AliasCommand", Caption(item), Tag(grandParent), Tag(item)});
    case Kind::ChangePHP:
        return Join({"ChangePHP", Tag(grandParent), Caption(item)});
    case Kind::ChangeNode:
        return Join({"ChangeNode", Tag(grandParent), Caption(item)});
    case Kind::ChangeWebServ:
        return Join({"ChangeWebServ", Tag(grandParent), Caption(item)});
    case Kind::ChangeProfile:
        return Join({"ChangeProfile", Caption(grandParent), Caption(item)});
    }
    return {};
}

void Queue(Kind kind, const QAction *item)
{
    if (!Started) {
        return;
    }
    const QString command = CommandText(kind, item);
    // The guard gets only the part before the first slash as its name: "MenuCommand/7" gives
    // "MenuCommand".
    RunGuarded(command.section(u'/', 0, 0),
               [&] { API::CMDAdd({}, {}, {}, false, {}, {}, {}, {}, false, false, command); });
}

} // namespace Tarn::TrayCommands
