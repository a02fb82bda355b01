#include "process/stopper.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runonmain.h"
#include "core/utils_system.h"
#include "platform/process.h"
#include "process/processcontroller.h"
#include "process/proctree.h"
#include "runtime/handlerguard.h"
#include "runtime/lang.h"
#include "runtime/mainpass.h"

#include <QSet>
#include <QThread>
#include <atomic>
#include <csignal>
#include <limits>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <utility>

namespace Tarn::Stopper {

namespace {

constexpr qint64 SettleMs = 3000;
constexpr int SignalEvery = 30;
constexpr unsigned long RoundMs = 300;

using Platform::NoProcess;

std::atomic<bool> gExitHurried{false};
QSet<QString> gGivenUp; // main thread

// The module's handle in App; nothing when the main thread can no longer be reached (the program ends).
std::optional<quint64> ReadHandle(const QString &ModuleName)
{
    quint64 handle = NoProcess;
    const bool ran = RunOnMain([&] {
        if (App && (*App)["modules"].IsSet(ModuleName)) {
            handle = ProcessController::HandleOf(ProcessController::ModuleOf(ModuleName));
        }
    });
    return ran ? std::optional<quint64>(handle) : std::nullopt;
}

// Main thread. The module's process is an unreaped child while App still holds its handle, so only
// then does the pid name it.
bool StillHeld(const TStopRequest &request)
{
    return App && (*App)["modules"].IsSet(request.ModuleName) &&
           ProcessController::HandleOf(ProcessController::ModuleOf(request.ModuleName)) == request.handle &&
           request.handle != NoProcess;
}

std::optional<TProcessRef> IdentifyModuleProcess(const TStopRequest &request)
{
    std::optional<TProcessRef> process;
    RunOnMain([&] {
        if (StillHeld(request)) {
            process = IdentifyProcess(quint32(request.handle));
        }
    });
    return process;
}

void SetDone(const TStopRequest &request)
{
    RunOnMain([&] {
        if (App && (*App)["modules_commands"].IsSet(request.CmdNum)) {
            ProcessController::CommandOf(request.CmdNum)["done"].SetVal(true);
        }
    });
    MainPass::Wake();
}

// A failure counts only while the process is still there; once it was reaped the stop has succeeded.
void ReportFailure(const TStopRequest &request, const QString &obj, const QString &msg)
{
    RunOnMain([&] {
        if (!App || !(*App)["modules_commands"].IsSet(request.CmdNum)) {
            return;
        }
        if (!(*App)["modules"].IsSet(request.ModuleName) ||
            ProcessController::HandleOf(ProcessController::ModuleOf(request.ModuleName)) == NoProcess) {
            ProcessController::CommandOf(request.CmdNum)["done"].SetVal(true);
            return;
        }
        Log::AddErr(request.CmdNum, obj, msg, Lang(QStringLiteral("err_mod_could_not_stop")), false,
                    Log::NoExitCode);
    });
    MainPass::Wake();
}

void ReportKillFailure(const TStopRequest &request, quint32 pid)
{
    ReportFailure(request, QStringLiteral("PID ") + QString::number(pid), QString());
}

// The module's tree with every process that carries its mark: what left the tree is killed as well.
bool KillTreeLocked(const TStopRequest &request, const TProcessRef &process)
{
    std::lock_guard lock(FKillLock);
    return TerminateTree(process, ModuleTreeMark(request.ModuleName));
}

// Ctrl+C of the module's console: SIGINT to the process group it leads, sent on the main thread so
// that the process cannot be reaped in between.
void Interrupt(const TStopRequest &request)
{
    RunOnMain([&] {
        if (!StillHeld(request)) {
            return;
        }
        const pid_t pid = pid_t(request.handle);
        if (getpgid(pid) == pid && pid != getpgrp()) {
            killpg(pid, SIGINT);
        } else {
            kill(pid, SIGINT);
        }
    });
}

// False when the stop has failed and the task ends.
bool SignalStep(const TStopRequest &request)
{
    if (!request.fast_stop) {
        Interrupt(request);
        return true;
    }
    const std::optional<TProcessRef> process = IdentifyModuleProcess(request);
    if (!process) {
        return true;
    }
    const bool killed = KillTreeLocked(request, *process);
    for (const QString &name : request.kill_names.split(u' ', Qt::SkipEmptyParts)) {
        TerminateProcessTree(0, name, request.ModuleName);
    }
    if (!killed) {
        ReportKillFailure(request, process->Pid);
    }
    return killed;
}

qint64 Elapsed(qint64 since)
{
    return Utils::OS_UnixTimeInMs() - since;
}

bool Exiting()
{
    return RunState < Running;
}

// During an exit: waits until the process has been reaped, at most KillGraceMs or until the exit is
// hurried. False when it is still there: then the command fails naming what is left of the tree, and
// the exit goes on without the module.
bool AwaitReap(const TStopRequest &request, const TProcessRef &process)
{
    const qint64 killed = Utils::OS_UnixTimeInMs();
    std::optional<quint64> current = ReadHandle(request.ModuleName);
    while (current && *current == request.handle && !gExitHurried && Elapsed(killed) < KillGraceMs) {
        QThread::msleep(RoundMs);
        current = ReadHandle(request.ModuleName);
    }
    if (!current || *current != request.handle) {
        return true;
    }
    QStringList pids{QString::number(process.Pid)};
    for (const quint32 pid : LiveTree(process, ModuleTreeMark(request.ModuleName))) {
        if (pid != process.Pid) {
            pids << QString::number(pid);
        }
    }
    RunOnMain([&] { gGivenUp.insert(request.ModuleName); });
    ReportFailure(
        request, QStringLiteral("PID ") + pids.join(QStringLiteral(", ")),
        QStringLiteral("The processes are still there after the kill; the exit goes on without them."));
    return false;
}

void TimeoutStep(const TStopRequest &request)
{
    RunOnMain([&] {
        Log::Log(request.ModuleName + QStringLiteral(": ") +
                 Lang(QStringLiteral("err_mod_does_not_respond")));
    });
    const std::optional<TProcessRef> process = IdentifyModuleProcess(request);
    if (!process) {
        ReportFailure(request, QString(), Lang(QStringLiteral("err_unknown_ps_descriptor")));
        return;
    }
    if (!KillTreeLocked(request, *process)) {
        ReportKillFailure(request, process->Pid);
        return;
    }
    if (!Exiting() || AwaitReap(request, *process)) {
        SetDone(request);
    }
}

// An interactive stop keeps its profile's limit, none included; an exit never waits unbounded.
bool LimitPassed(const TStopRequest &request, qint64 start)
{
    if (Exiting() && gExitHurried) {
        return true;
    }
    const qint64 limit = request.maxtime > 0 ? request.maxtime : (Exiting() ? ExitStopLimitMs : 0);
    return limit > 0 && Elapsed(start) > limit;
}

void RunStop(const TStopRequest &request)
{
    const qint64 start = Utils::OS_UnixTimeInMs();
    if (start < request.state_time + SettleMs && !gExitHurried) {
        QThread::msleep((unsigned long)(request.state_time + SettleMs - start));
    }
    // Taken while the module holds its process: what is left of its group once it has been reaped.
    const std::optional<TProcessRef> root = IdentifyModuleProcess(request);
    std::optional<quint64> current = ReadHandle(request.ModuleName);
    int passes = SignalEvery;
    while (current && *current != NoProcess) {
        if (passes == SignalEvery) {
            if (!SignalStep(request)) {
                return;
            }
            passes = 0;
        }
        current = ReadHandle(request.ModuleName);
        if (current && *current != NoProcess && LimitPassed(request, start)) {
            TimeoutStep(request);
            return;
        }
        ++passes;
        QThread::msleep(RoundMs);
        current = current ? ReadHandle(request.ModuleName) : current;
    }
    if (current) {
        // Background jobs of a shell ignore SIGINT and outlive it, a daemon leaves the tree: the stop
        // leaves none of the group and nothing that carries the module's mark.
        KillTreeLocked(request, root.value_or(TProcessRef{}));
        SetDone(request);
    }
}

} // namespace

std::function<void()> Stop(TStopRequest request)
{
    return [request = std::move(request)] {
        RunPoolTask(
            QStringLiteral("Stopper::Stop"), [&] { RunStop(request); },
            [&](const QString &reason) {
                Log::ErrLog(QString(), request.ModuleName, QString(), reason, QString());
            });
    };
}

void HurryExit()
{
    gExitHurried = true;
}

bool GivenUp(const QString &ModuleName)
{
    return gGivenUp.contains(ModuleName);
}

void ResetExit()
{
    gExitHurried = false;
    gGivenUp.clear();
}

namespace {

constexpr qint64 RecheckMs = 500;

Platform::ProcessHandle TaskHandle(TAssoc &tasks, const Variant &key)
{
    return tasks.IsSet(key) ? ProcessController::HandleOf(tasks[key]) : Platform::NoProcess;
}

} // namespace

void StopTask()
{
    if (!App || !App->IsSet("tasks") || (*App)["tasks"].Count() == 0) {
        return;
    }
    TAssoc &tasks = (*App)["tasks"];
    for (const Variant &key : tasks.AscKeys()) {
        const Platform::ProcessHandle handle = TaskHandle(tasks, key);
        if (handle == Platform::NoProcess || handle > std::numeric_limits<pid_t>::max()) {
            continue;
        }
        // While the record holds the handle the task's child is not reaped, so the pid is its own.
        const std::optional<TProcessRef> process = IdentifyProcess(quint32(handle));
        if (!process || TerminateTree(*process)) {
            continue;
        }
        // The task's own thread resets the handle through the main thread, which keeps serving meanwhile.
        Utils::Process_Sleep(RecheckMs, QString());
        if (App && App->IsSet("tasks") && TaskHandle((*App)["tasks"], key) != Platform::NoProcess) {
            Log::ErrLog(QString(), QString(), QStringLiteral("PID ") + QString::number(process->Pid),
                        QString(), Lang(QStringLiteral("err_task_could_not_stop")));
        }
    }
}

} // namespace Tarn::Stopper
