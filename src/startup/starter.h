#pragma once

// Start-up and shutdown of the program.

namespace Tarn::Starter {

// Start-up, run by the program entry before the message loop: the program runs from here on and the
// main tick is switched on.
void Init();

// Shutdown, run once by the main tick on the exit path: from here on every window may close, and the
// main window closes, which ends the message loop.
void Close();

} // namespace Tarn::Starter
