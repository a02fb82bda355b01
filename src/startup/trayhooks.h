#pragma once

namespace Tarn {

// Hands the tray icon and its menus to the module supervisor and the command dispatcher, which live
// below the main window and reach the tray only through these operations. Main thread, once the tray
// icon is set up.
void ConnectTrayHooks();

} // namespace Tarn
