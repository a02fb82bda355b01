#pragma once

namespace Tarn {

// The program entry once the application object exists: creates the windows, runs start-up and then
// the message loop until the main window has closed. Returns the process's exit code.
int RunProgram();

// The message loop of the main window Core: runs until the window is gone (shutdown closes it); the
// other windows only hide meanwhile. Returns the loop's exit code.
int RunMessageLoop();

} // namespace Tarn
