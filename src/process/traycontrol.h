#pragma once

// What the supervisor does with the tray icon and its menus. The icon and the menus belong to the main
// window, above this library, so start-up hands the operations in; until it has, they do nothing.

#include <functional>

namespace Tarn::ProcessController {

struct TTrayControl
{
    std::function<bool()> Animating;
    // Offers the empty popup and starts the animation.
    std::function<void()> ShowEmptyMenu;
    // InitMenu: builds the menu into the popup that the icon does not offer.
    std::function<void()> InitMenu;
    // Offers the other popup: CVNSecMenu when CVNMenu is offered, else CVNMenu.
    std::function<void()> SwitchPopup;
    // Stops the animation on the still picture (index 1).
    std::function<void()> StopAnimation;
};

// Start-up, main thread.
void SetTrayControl(TTrayControl control);

bool TrayAnimating();
void ShowEmptyTrayMenu();
void InitTrayMenu();
void SwitchTrayPopup();
void StopTrayAnimation();

} // namespace Tarn::ProcessController
