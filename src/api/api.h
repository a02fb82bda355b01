#pragma once

// The command queue App['modules_commands'] and its dispatcher. Every action of the program (tray
// clicks, API requests, start-up, the supervisor) is queued here on the main thread.

#include <QString>
#include <cstdint>

namespace Tarn::API {

// Queues one CommandEntry under the next id of shed_cntr and returns that id; returns 0 and queues
// nothing while the program stops, unless System is set. Main thread only.
std::int64_t CMDAdd(const QString &ModuleName, const QString &Command, const QString &profile, bool System,
                    const QString &Cmd, const QString &Folder, const QString &Param, const QString &Env,
                    bool Hide, bool Wait, const QString &api);

// One pass over the queue in ascending id order: executes the entries without a module name and
// removes finished ones. Called by the main tick after Scheduler. Main thread only.
void ApiScheduler();

} // namespace Tarn::API
