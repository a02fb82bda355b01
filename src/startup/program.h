#pragma once

namespace Tarn {

// The program entry once the application object exists: creates the windows, runs start-up and then
// the message loop until the main window has closed. Returns the process's exit code.
int RunProgram();

} // namespace Tarn
