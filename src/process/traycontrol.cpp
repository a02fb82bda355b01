/*
 * Passes tray requests on to one shared set of callbacks, which SetTrayControl replaces whole, so
 * a field left empty there drops the earlier callback.
 */
#include "process/traycontrol.h"

#include <utility>

namespace Tarn::ProcessController {

namespace {

TTrayControl &Control()
{
    // Constructed on first use, so even a call during static initialisation finds it ready.
    static TTrayControl control;
    return control;
}

void Call(const std::function<void()> &operation)
{
    if (operation) {
        operation();
    }
}

} // namespace

void SetTrayControl(TTrayControl control)
{
    Control() = std::move(control);
}

bool TrayAnimating()
{
    // Without a callback the answer is false.
    return Control().Animating && Control().Animating();
}

void ShowEmptyTrayMenu()
{
    Call(Control().ShowEmptyMenu);
}

void InitTrayMenu()
{
    Call(Control().InitMenu);
}

void SwitchTrayPopup()
{
    Call(Control().SwitchPopup);
}

void StopTrayAnimation()
{
    Call(Control().StopAnimation);
}

} // namespace Tarn::ProcessController
