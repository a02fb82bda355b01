#pragma once

// The processes of scheduled tasks that still run while the program closes.

namespace Tarn::Stopper {

// Kills the process tree of every task of App['tasks'] that has a process, in natural key order, and
// reports a task whose tree could not be killed and that still has its process 500 ms later. Main
// thread, at shutdown, after the module stops have finished.
void StopTask();

} // namespace Tarn::Stopper
