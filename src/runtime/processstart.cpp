/*
 * Starts a child process and, on request, waits for it. Process_Start first asks Refusal for a
 * reason not to start, then builds and splits the command line, spawns under the console lock and
 * deals with the task's handle and the exit code. Texts and tree writes go through RunOnMain,
 * because callers may be on pool threads while App belongs to the main thread.
 */
#include "runtime/processstart.h"

#include "core/assocarrays.h"
#include "core/clock.h"
#include "core/globals.h"
#include "core/runonmain.h"
#include "platform/cmdline.h"
#include "platform/process.h"
#include "platform/spawn.h"
#include "platform/syserror.h"
#include "runtime/lang.h"

#include <QFileInfo>
#include <mutex>
#include <optional>

namespace Tarn {

namespace {

QString LocalizedOnMain(const QString &key, const QString &defaultText)
{
    // Set beforehand, so the default text remains if the main thread doesn't run the lookup.
    QString text = defaultText;
    RunOnMain([&] { text = GetLocalizedMessage(key, defaultText); });
    return text;
}

// The reason not to start anything, or "".
QString Refusal(const QString &Cmd, const QString &Folder)
{
    if (RunState == ExitRequested) {
        return LocalizedOnMain("command_processing_stopped",
                               "Command processing stopped (the program is terminating)");
    }
    if (Cmd.isEmpty()) {
        return LocalizedOnMain("err_mod_cmd_not_set", "Launch command not set");
    }
    if (Folder.isEmpty()) {
        return LocalizedOnMain("err_mod_start_dir_not_set", "Start directory not set");
    }
    if (!QFileInfo(Folder).isDir()) {
        return LocalizedOnMain("err_mod_start_dir_not_found", "Start directory not found");
    }
    return {};
}

// Shows the process in App['tasks'][Task]['handle'] when that record exists; failures are ignored.
void RecordTaskHandle(const QString &Task, Platform::ProcessHandle handle)
{
    RunOnMain([&] {
        try {
            if (App && App->IsSet("tasks") && (*App)["tasks"].IsSet(Task) &&
                (*App)["tasks"][Task].IsSet("handle")) {
                (*App)["tasks"][Task]["handle"].SetVal(Variant(handle));
            }
        } catch (const std::exception &) {
            // the task may have gone from the tree meanwhile
        }
    });
}

Platform::SpawnResult SpawnUnderConsoleLock(const Platform::SpawnRequest &request)
{
    // During a restart shutdown has already given up the locks; nothing else spawns then.
    std::unique_lock<std::recursive_mutex> lock(FConLock, std::defer_lock);
    // The lock is released only on return, so it covers the whole spawn.
    if (RunState != RestartRequested) {
        lock.lock();
    }
    return Platform::Spawn(request);
}

} // namespace

QString ProcessCommandLine(const QString &Cmd, const QString &Param, const QDateTime &now)
{
    // Cmd is quoted only when Param follows: Cmd "/opt/my app" with Param "-v" gives "/opt/my app"
    // in quotes, then -v. Joining before the replacement lets the placeholder stand in either
    // part.
    QString line = Param.isEmpty() ? Cmd : u'"' + Cmd + QStringLiteral("\" ") + Param;
    const QString placeholder = QStringLiteral("{date_time}");
    if (line.contains(placeholder, Qt::CaseInsensitive)) {
        line.replace(placeholder, now.toString(QStringLiteral("yyyy_MM_dd_HH_mm_ss")), Qt::CaseInsensitive);
    }
    return line;
}

QString Process_Start(const TStartRequest &start)
{
    if (QString refusal = Refusal(start.Cmd, start.Folder); !refusal.isEmpty()) {
        return refusal;
    }

    Platform::SpawnRequest request;
    request.Arguments = Platform::SplitCommandLine(ProcessCommandLine(start.Cmd, start.Param, Clock::Now()));
    request.WorkingFolder = start.Folder;
    if (!start.Env.isEmpty()) {
        request.Environment = Platform::EnvironmentBlockEntries(start.Env);
    }
    if (start.Outcome) {
        request.OutputFile = start.Outcome->OutputFile;
    }
    const Platform::SpawnResult spawned = SpawnUnderConsoleLock(request);
    if (spawned.Error != 0) {
        return Platform::SystemErrorMessage(spawned.Error);
    }

    // The handle is taken back before the child is reaped, so a recorded pid is never a reused one.
    Platform::ChildProcess child(spawned.Pid);
    // Decided once, so the handle is cleared exactly when it was set.
    const bool recorded = !start.Env.isEmpty() && !start.Task.isEmpty();
    if (recorded) {
        RecordTaskHandle(start.Task, child.Handle());
    }
    // Without Wait this is 0 at once, and a recorded handle is cleared again while the child may
    // still run.
    const int waitError = start.Wait ? child.WaitUntilEnded() : 0;
    if (recorded) {
        RecordTaskHandle(start.Task, Platform::NoProcess);
    }
    // The order of the conditions matters: the child is reaped only after a wait that succeeded,
    // and also when no Outcome is given. If the wait or the reaping fails, ExitCode is left as it
    // was.
    if (start.Wait && waitError == 0 && child.Reap() == 0 && start.Outcome) {
        start.Outcome->ExitCode = child.ExitCode();
    }
    // A failed wait still returns "", since the result speaks only of the start.
    return {};
}

} // namespace Tarn
