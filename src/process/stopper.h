#pragma once

// The stop tasks. A module's asks its processes to end with SIGINT to its process group (Ctrl+C of its
// console), repeats that every 30 rounds, and kills its process tree once the time limit has passed (at
// once for a fast stop). It never reaps: it waits until the reaping pass has set the module's handle to
// the no-process value and then marks the command done. During an exit every stop is bounded: a stop
// without a limit kills at ExitStopLimitMs, and a process still there KillGraceMs after the kill is left
// behind with an error naming the pids that survive.

#include <QString>
#include <QtGlobal>
#include <functional>

namespace Tarn::Stopper {

constexpr qint64 ExitStopLimitMs = 10000;
constexpr qint64 KillGraceMs = 5000;

// The stop procedure for one "off" entry; it holds copies of its inputs and does nothing until it is
// called, once, on a pool thread. maxtime in ms; 0 or less: no limit.
std::function<void()> Stop(const QString &ModuleName, quint64 handle, qint64 CmdNum, qint64 state_time,
                           qint64 maxtime, bool fast_stop, const QString &kill_names);

// A second request to end while the exit runs: the stops kill at once and wait no longer. Any thread.
void HurryExit();

// True when the exit's stop of the module has given up waiting for its process. Main thread.
bool GivenUp(const QString &ModuleName);

// Forgets the hurry and the modules given up, for the run that starts (a restart). Main thread.
void ResetExit();

// The processes of scheduled tasks that still run while the program closes: kills the process tree of
// every task of App['tasks'] that has a process, in natural key order, and reports a task whose tree
// could not be killed and that still has its process 500 ms later. Main thread, at shutdown, after the
// module stops have finished.
void StopTask();

} // namespace Tarn::Stopper
