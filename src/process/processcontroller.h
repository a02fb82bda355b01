#pragma once

// Supervision of the modules: the command pass that starts, initialises and stops them, its steps, and
// the module records and processes as the pass reads them.

#include "platform/process.h"
#include "process/launcher.h"

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::ProcessController {

using AssocArrays::TAssoc;

// One pass: reaps ended module processes, then moves every queued "on", "init" and "off" entry one step
// forward in ascending id order (one command per module at a time; starts and stops run as pool tasks
// and are collected in a later pass), rebuilds the tray menu once nothing is pending, and on the exit
// path stops every module and then sets ready_to_exit. The exit path calls it on every tick; a pass
// that the running tick left unfinished is finished instead of a new one starting. Main thread only.
void Scheduler();

// The same pass as the main tick runs it once start-up has finished: in slices of a few milliseconds,
// the rest of the pass going on once the event loop has served what waits (the tray, the API), so that
// a pass of hundreds of starts does not hold up the program. A tick that comes while a pass is
// unfinished takes its next slice. Main thread only.
void SchedulerInSlices();

// One module entry of the queue as the pass takes it up: the entry and its module's record, each looked
// up once and handed down to the entry's step. Valid while the pass's step of the entry runs.
struct TModuleStep
{
    qint64 id;
    TAssoc &entry;   // App['modules_commands'][id]
    QString command; // "on", "init" or "off"
    QString M;       // the module's name
    TAssoc &module;  // App['modules'][M]
};

// The start step: takes a ready start, refuses what cannot start, reloads the module's profiles,
// records a user's choice in the module's user state, checks services, misplaced MySQL option files and
// exclusive categories, freezes the supervision values and hands copies of everything the start needs
// to the start task on the worker pool. Main thread, inside the pass. Leaves an error in the entry or
// hands the start over; P is the module's current profile.
void StartStep(const TModuleStep &step, QString P);

// Where a prepared start goes: by default the start task of Launcher::Start on the shared pool. An empty
// function restores that default.
using TStartHandOver = std::function<void(Launcher::StartInputs inputs)>;
void SetStartHandOver(TStartHandOver handOver);

// The pass calls this before its steps: its starts share one projects pass and one JSON text of the
// domains.
void BeginPass();

// True when the ready start would first do work that the pass's starts share and that costs as much
// as many steps: the projects pass (at the first start of a web or PHP server in a pass) or the
// domains' JSON text (at the first start of a pass, and again after the projects pass). False for a
// start that the start step refuses at once.
bool StartHasSharedWork(const TModuleStep &start);
// Does the first piece of that work, so that a pass in slices can give each piece a slice of its own;
// the start step then finds it done.
void DoSharedStartWork(const TModuleStep &start);

// The stop step: takes an "off" entry whose module is idle, refuses what cannot be stopped, records a
// user's "off" in the module's user state, finishes at once when the module has no process and
// otherwise runs the stop task on the worker pool. Main thread, inside the pass; P is the module's
// current profile.
void StopStep(const TModuleStep &step, const QString &P);

// Reaping of ended module processes: exit code, crash-loop count, removal of the module's host names,
// and the automatic restart of a module that is still wanted. True when no module had an ended process
// waiting, false when one had (also when its reaping waits for the "on" or "init" that holds the
// module). Main thread, inside the pass.
bool StopCatcher();

// Module processes between their end and their reaping. A module's handle is its pid, and the pid stays
// the module's only while the ended child is not reaped: the start task waits without reaping and hands
// its child over here before it sets need_stop, and only the reaping pass collects it. So a pid read
// from App['modules'][M]['handle'] on the main thread never names another process.

// The start task's ended step, before need_stop := true. Main thread.
void AdoptModuleProcess(std::unique_ptr<Platform::ChildProcess> child);

// The exit code of the adopted, ended child (128 + the signal's number when a signal ended it); nothing
// while it is not adopted or still runs. Main thread.
std::optional<std::uint32_t> ModuleExitCode(Platform::ProcessHandle handle);

// Reaps and forgets the adopted child; nothing when it is not adopted. Main thread.
void ReapModuleProcess(Platform::ProcessHandle handle);

// The module records and queue entries as the pass reads them: the strict tree raises on a missing
// key, and the supervision values that a start step has not frozen yet are still empty texts.
TAssoc &ModuleOf(const QString &ModuleName);
TAssoc &CommandOf(qint64 id);
Platform::ProcessHandle HandleOf(TAssoc &module);
// The node's value as an integer; empty texts and other non-numbers count as 0.
qint64 IntOf(const TAssoc &node);
// settings.<section>.<key> as a Boolean; false when it is missing.
bool SettingOn(const QString &section, const QString &key);
// How reports name a module: "web (default)".
QString Label(const QString &ModuleName, const QString &profile);

} // namespace Tarn::ProcessController
