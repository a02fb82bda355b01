#include "process/stopper.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runonmain.h"
#include "core/utils_system.h"
#include "platform/process.h"
#include "process/modulestate.h"
#include "process/proctree.h"

#include <QThread>
#include <csignal>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace Tarn::Stopper {

namespace {

constexpr qint64 SettleMs = 3000;
constexpr int SignalEvery = 30;
constexpr unsigned long RoundMs = 300;

using Platform::NoProcess;

struct TStopRequest
{
    QString ModuleName;
    quint64 handle;
    qint64 CmdNum;
    qint64 state_time;
    qint64 maxtime;
    bool fast_stop;
    QString kill_names;
};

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
        Log::AddErr(request.CmdNum, obj, msg,
                    ProcessController::Lang(QStringLiteral("err_mod_could_not_stop")), false,
                    Log::NoExitCode);
    });
}

void ReportKillFailure(const TStopRequest &request, quint32 pid)
{
    ReportFailure(request, QStringLiteral("PID ") + QString::number(pid), QString());
}

bool KillTreeLocked(const TProcessRef &process)
{
    std::lock_guard lock(FKillLock);
    return TerminateTree(process);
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
    const bool killed = KillTreeLocked(*process);
    for (const QString &name : request.kill_names.split(u' ', Qt::SkipEmptyParts)) {
        TerminateProcessTree(0, name, request.ModuleName);
    }
    if (!killed) {
        ReportKillFailure(request, process->Pid);
    }
    return killed;
}

void TimeoutStep(const TStopRequest &request)
{
    RunOnMain([&] {
        Log::Log(request.ModuleName + QStringLiteral(": ") +
                 ProcessController::Lang(QStringLiteral("err_mod_does_not_respond")));
    });
    const std::optional<TProcessRef> process = IdentifyModuleProcess(request);
    if (!process) {
        ReportFailure(request, QString(),
                      ProcessController::Lang(QStringLiteral("err_unknown_ps_descriptor")));
        return;
    }
    if (KillTreeLocked(*process)) {
        SetDone(request);
    } else {
        ReportKillFailure(request, process->Pid);
    }
}

qint64 Elapsed(qint64 since)
{
    return Utils::OS_UnixTimeInMs() - since;
}

void RunStop(const TStopRequest &request)
{
    const qint64 start = Utils::OS_UnixTimeInMs();
    if (start < request.state_time + SettleMs) {
        QThread::msleep((unsigned long)(request.state_time + SettleMs - start));
    }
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
        if (current && *current != NoProcess && request.maxtime > 0 && Elapsed(start) > request.maxtime) {
            TimeoutStep(request);
            return;
        }
        ++passes;
        QThread::msleep(RoundMs);
        current = current ? ReadHandle(request.ModuleName) : current;
    }
    if (current) {
        SetDone(request);
    }
}

} // namespace

std::function<void()> Stop(const QString &ModuleName, quint64 handle, qint64 CmdNum, qint64 state_time,
                           qint64 maxtime, bool fast_stop, const QString &kill_names)
{
    TStopRequest request{ModuleName, handle, CmdNum, state_time, maxtime, fast_stop, kill_names};
    return [request] {
        try {
            RunStop(request);
        } catch (const std::exception &e) {
            const QString reason = QString::fromUtf8(e.what());
            RunOnMain([&] { Log::ErrLog(QString(), request.ModuleName, QString(), reason, QString()); });
        }
    };
}

} // namespace Tarn::Stopper
