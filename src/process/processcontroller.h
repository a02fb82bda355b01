#pragma once

// Supervision of the modules: the command pass that starts, initialises and stops them.

namespace Tarn::ProcessController {

// One pass: reaps ended module processes, then moves every queued "on", "init" and "off" entry one step
// forward in ascending id order (one command per module at a time; starts and stops run as pool tasks
// and are collected in a later pass), rebuilds the tray menu once nothing is pending, and on the exit
// path stops every module and then sets ready_to_exit. The main tick calls it on every tick once
// start-up has finished, and on the exit path. Main thread only.
void Scheduler();

} // namespace Tarn::ProcessController
