#pragma once

// Reaping of ended module processes: exit code, crash-loop count, removal of the module's host names,
// and the automatic restart of a module that is still wanted.

namespace Tarn::ProcessController {

// True when no module had an ended process waiting, false when one had (also when its reaping waits for
// the "on" or "init" that holds the module). Main thread, inside the command pass.
bool StopCatcher();

} // namespace Tarn::ProcessController
