#pragma once

// What the tray menu needs of the main window without linking it: its two tray popups, the popup the
// tray icon offers, the tray icon's pictures and the click handlers. Start-up fills it once the main
// window exists; the menu builder only reads it.

#include <functional>

class QAction;
class QMenu;

namespace Tarn::Menu {

// The main window's handlers that menu entries are bound to.
enum class Handler {
    MenuCommand,
    LogMenuItemClick,
    ConverterMenuItemClick,
    PanelMenuItemClick,
    RestartMenuItemClick,
    ExitMenuItemClick,
    DomainCommand,
    DomainOnCommand,
    DomainOffCommand,
    OnProjectModules,
    AliasCommand,
    ChangeWebServ,
    ChangePHP,
    ChangeNode,
    ChangeProfile,
    ModuleCommand,
    AddonCommand,
    OffAllModules,
};

// The tray icon's two picture lists.
enum class IconList { Normal, Red };

struct TrayHost
{
    QMenu *CVNMenu = nullptr;
    QMenu *CVNSecMenu = nullptr;
    // The popup the tray icon offers now (may be none or the empty popup) and attaching one.
    std::function<QMenu *()> OfferedMenu;
    std::function<void(QMenu *)> Offer;
    // The tray icon's pictures: whether it animates, the shown index, the shown list.
    std::function<bool()> Animating;
    std::function<void(int)> SetImageIndex;
    std::function<void(IconList)> UseList;
    // The main window's ClearMenu.
    std::function<void()> ClearMenu;
    // Runs handler for the clicked entry.
    std::function<void(Handler, QAction *)> Click;
};

// Start-up: the main window's parts. Main thread.
void SetTrayHost(TrayHost host);

// The parts set last; null members until start-up has set them.
const TrayHost &Host();

} // namespace Tarn::Menu
