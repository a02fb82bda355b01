/*
 * Registers the tray icon and menu operations as callbacks with ProcessController and API. The
 * lambdas look up Core and TrayImages() when they are called, not when they are connected.
 */
#include "startup/trayhooks.h"

#include "api/consolecommands.h"
#include "menu/traymenu.h"
#include "process/traycontrol.h"
#include "startup/general.h"
#include "startup/trayicon.h"

#include <QSystemTrayIcon>

namespace Tarn {

namespace {

void RebuildMenu()
{
    // The process controller receives these two steps as separate operations; the dispatcher gets
    // them as one.
    Menu::InitMenu();
    Menu::AttachBuiltMenu();
}

} // namespace

void ConnectTrayHooks()
{
    ProcessController::SetTrayControl({
        [] { return TrayImages().Animate(); },
        [] {
            Core->TrayIcon->setContextMenu(Core->EmptyMenu);
            TrayImages().SetAnimate(true);
        },
        &Menu::InitMenu,
        &Menu::AttachBuiltMenu,
        [] {
            TrayImages().SetAnimate(false);
            TrayImages().SetImageIndex(1);
        },
    });
    API::SetTrayHooks({
        [] { TrayImages().UseList(TTrayImages::List::Red); },
        &RebuildMenu,
    });
}

} // namespace Tarn
