#pragma once

// Supervision of the modules: the command pass that starts, initialises and stops them.

namespace Tarn::ProcessController {

// One pass over the modules and the module commands of the queue. The main tick calls it on every tick
// once start-up has finished, and on the exit path, where it stops every module and then sets
// ready_to_exit. Main thread only.
void Scheduler();

} // namespace Tarn::ProcessController
