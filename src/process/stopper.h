#pragma once

// The stop tasks. A module's asks its processes to end with SIGINT to its process group (Ctrl+C of its
// console), repeats that every 30 rounds, and kills its process tree once the time limit has passed (at
// once for a fast stop). It never reaps: it waits until the reaping pass has set the module's handle to
// the no-process value and then marks the command done. During an exit every stop is bounded: a stop
// without a limit kills at ExitStopLimitMs, and a process still there KillGraceMs after the kill is left
// behind with an error naming the pids that survive.

#include "platform/process.h"

#include <QString>
#include <QtGlobal>
#include <functional>

namespace Tarn::Stopper {

constexpr qint64 ExitStopLimitMs = 10000;
constexpr qint64 KillGraceMs = 5000;

// One "off" entry's stop: the module, its process handle, the entry, the module's last state change,
// the time limit in ms (0 or less: none), whether it is killed at once, and the further process names
// (blank-separated) whose trees go with it.
struct TStopRequest
{
    QString ModuleName{};
    quint64 handle = Platform::NoProcess;
    qint64 CmdNum = 0;
    qint64 state_time = 0;
    qint64 maxtime = 0;
    bool fast_stop = false;
    QString kill_names{};
};

// The stop procedure for request; it holds a copy and does nothing until it is called, once, on a pool
// thread.
[[nodiscard]] std::function<void()> Stop(TStopRequest request);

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
