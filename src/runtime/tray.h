#pragma once

// What the menu builder, the supervisor and the API need of the tray icon and its popups. The icon
// belongs to the main window at the top, so it implements this and start-up registers it; while none
// is registered (no tray icon) the callers leave the tray alone.

class QAction;
class QMenu;

namespace Tarn::Tray {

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

// Main thread, every member.
class TTray
{
public:
    virtual ~TTray() = default;

    // The two popups that the menu builder fills in turn (CVNMenu, CVNSecMenu).
    virtual QMenu *FirstMenu() = 0;
    virtual QMenu *SecondMenu() = 0;
    // The popup the icon offers now (may be none or the empty popup) and offering one.
    virtual QMenu *OfferedMenu() = 0;
    virtual void Offer(QMenu *menu) = 0;
    // The empty popup on the icon, both popups emptied.
    virtual void ClearMenu() = 0;
    // Builds the menu anew into the popup the icon does not offer and offers that popup: what everything
    // that changes what the menu shows asks for.
    virtual void RebuildMenu() = 0;
    // Offers the popup built last.
    virtual void SwitchPopup() = 0;
    // Offers the empty popup and starts the animation.
    virtual void ShowEmptyMenu() = 0;

    virtual bool Animating() = 0;
    // Stops the animation on the still picture (index 1).
    virtual void StopAnimation() = 0;
    virtual void SetImageIndex(int index) = 0;
    virtual void UseList(IconList list) = 0;

    // Runs handler for the clicked entry.
    virtual void Click(Handler handler, QAction *item) = 0;
};

// Start-up registers the main window once its tray icon is set up.
void Register(TTray *tray);

// The registered tray; nullptr while there is none.
TTray *Registered();

// Nothing is registered afterwards when tray was (its destructor calls this).
void Unregister(const TTray *tray);

} // namespace Tarn::Tray
