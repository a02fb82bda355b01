#pragma once

// The command queue App['modules_commands'] and its dispatcher. Every action of the program (tray
// clicks, API requests, start-up, the supervisor) is queued here on the main thread.

#include <QString>
#include <cstdint>

namespace Tarn::API {

// One CommandEntry: a module's command (ModuleName, Command, profile), or, without a module name, the
// command text api that the dispatcher runs. System entries come from the program itself.
struct TCommandRequest
{
    QString ModuleName{};
    QString Command{};
    QString profile{};
    bool System = false;
    QString Cmd{};
    QString Folder{};
    QString Param{};
    QString Env{};
    bool Hide = false;
    bool Wait = false;
    QString api{};
};

// Queues the entry under the next id of shed_cntr and returns that id; returns 0 and queues nothing
// while the program stops, unless System is set. Main thread only.
std::int64_t CMDAdd(const TCommandRequest &request);

// One pass over the queue in ascending id order: executes the entries without a module name and
// removes finished ones. Main thread only.
void ApiScheduler();
// The main tick's pass, after Scheduler: ApiScheduler, unless the queue holds only finished entries
// that none may leave yet.
void ApiSchedulerWhenDue();

} // namespace Tarn::API
