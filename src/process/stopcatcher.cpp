#include "api/api.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/utils_system.h"
#include "process/lastoutput.h"
#include "process/processcontroller.h"
#include "projects/hostsblock.h"
#include "runtime/lang.h"
#include "runtime/tray.h"

#include <QThread>
#include <map>
#include <sys/wait.h>

namespace Tarn::ProcessController {

namespace {

// The system's queries fail only in rare moments; the second try comes after this pause.
constexpr unsigned long QueryRetryMs = 250;

void ProcessHosts(const QString &ModuleName, qint64 InUse)
{
    TAssoc &module = ModuleOf(ModuleName);
    TAssoc &stopIps = module["stop_ips"];
    if (!SettingOn(QStringLiteral("general"), QStringLiteral("use_hosts_file")) ||
        module["tmp_ip"].Val().ToString().isEmpty() || RunState < 1 || stopIps.Count() == 0) {
        return;
    }
    for (const Variant &ip : stopIps.Keys()) {
        HOSTS::Add_Hosts(QString(), ip.ToString(), InUse);
    }
    stopIps.Clear();
}

void CloseModuleHandle(const QString &ModuleName)
{
    TAssoc &module = ModuleOf(ModuleName);
    const Platform::ProcessHandle handle = HandleOf(module);
    if (handle != Platform::NoProcess) {
        ReapModuleProcess(handle);
        module["handle"].SetVal(Variant(Platform::NoProcess));
    }
}

std::uint32_t ExitCodeOf(Platform::ProcessHandle handle)
{
    std::optional<std::uint32_t> code = ModuleExitCode(handle);
    if (!code) {
        QThread::msleep(QueryRetryMs);
        code = ModuleExitCode(handle);
    }
    return code.value_or(Log::NoExitCode);
}

// True while an "on" or "init" holds the module: its process is reaped once that command is finished.
bool HeldByStart(qint64 inUse)
{
    if (inUse == 0) {
        return false;
    }
    TAssoc &queue = (*App)["modules_commands"];
    return !queue.IsSet(inUse) || queue[inUse]["command"].Val().ToString() != QLatin1String("off");
}

void CountCrashLoop(TAssoc &module, qint64 now)
{
    const qint64 probation = IntOf(module["tmp_probation"]);
    if (probation <= 0) {
        return;
    }
    if (now - IntOf(module["state_time"]) >= probation) {
        module["probation_fails"].SetVal(0);
        return;
    }
    const qint64 fails = IntOf(module["probation_fails"]) + 1;
    module["probation_fails"].SetVal(fails);
    if (fails >= IntOf(module["tmp_max_probation_fails"])) {
        module["defected"].SetVal(true);
        if (Tray::TTray *tray = Tray::Registered()) {
            if (SettingOn(QStringLiteral("menu"), QStringLiteral("show_tray_icon"))) {
                tray->RebuildMenu();
            } else {
                tray->SwitchPopup();
            }
        }
    }
}

// What the module wrote last since it started, with its log's path: the cause of an end the report
// tells of.
QString Cause(const QString &M, TAssoc &module)
{
    const QString log = root_dir + QStringLiteral("/logs/") + M + QStringLiteral(".log");
    const QString output = LastOutput(log, IntOf(module["log_start"]));
    return QStringLiteral(". ") + Lang(QStringLiteral("mod_last_output")) + u' ' + log +
           (output.isEmpty() ? QString() : QStringLiteral(": ") + output);
}

void Reap(const QString &M, TAssoc &module)
{
    const qint64 inUse = IntOf(module["in_use"]);
    module["need_stop"].SetVal(false);
    std::uint32_t exitCode = Log::NoExitCode;
    QString pidText;
    const Platform::ProcessHandle handle = HandleOf(module);
    if (handle != Platform::NoProcess) {
        exitCode = ExitCodeOf(handle);
        // The handle is the pid.
        pidText = QStringLiteral("PID ") + QString::number(handle);
        if (inUse != 0) {
            CommandOf(inUse)["error_exit_code"].SetVal(Variant(exitCode));
        }
    }
    const qint64 now = Utils::OS_UnixTimeInMs();
    if (inUse != 0) {
        // The stop is the business of the "off" that holds the module.
        ProcessHosts(M, inUse);
        module["state_time"].SetVal(now);
        CloseModuleHandle(M);
        return;
    }
    CountCrashLoop(module, now);
    ProcessHosts(M, 0);
    module["state_time"].SetVal(now);
    CloseModuleHandle(M);

    const QString label = Label(M, module["profile"].Val().ToString());
    const bool defected = module["defected"].Val().ToBool();
    const bool failed = exitCode != 0 && exitCode != Log::NoExitCode;
    if (!defected && module["enabled"].Val().ToBool() && RunState > 0) {
        Log::ErrLog(QString(), label, pidText, Lang(QStringLiteral("err_mod_terminated")),
                    Lang(QStringLiteral("autorestart")) + (failed ? Cause(M, module) : QString()), true,
                    exitCode);
        API::CMDAdd({.ModuleName = M, .Command = QStringLiteral("on"), .System = true});
    } else if (defected) {
        const bool once = IntOf(module["probation_fails"]) <= 1;
        Log::ErrLog(QString(), label, pidText, Lang(QStringLiteral("err_mod_terminated")),
                    Lang(once ? QStringLiteral("mod_suspended_once") : QStringLiteral("mod_suspended")) +
                        Cause(M, module),
                    false, exitCode);
    }
}

std::map<Platform::ProcessHandle, std::unique_ptr<Platform::ChildProcess>> &Adopted()
{
    static std::map<Platform::ProcessHandle, std::unique_ptr<Platform::ChildProcess>> children;
    return children;
}

// The common case of every pass: one lookup per module, no ordering, and no key text built per module.
// A module's need_stop is set only once its ended child was handed over, so while none waits to be
// reaped no module is looked at: the pass asks before every step, with a thousand modules.
bool AnyEnded(const TAssoc &modules)
{
    if (Adopted().empty()) {
        return false;
    }
    for (const AssocArrays::TAssocEntry &entry : modules.All()) {
        const TAssoc *needStop = entry.Value->Child("need_stop");
        if (needStop != nullptr && needStop->Val().ToBool()) {
            return true;
        }
    }
    return false;
}

} // namespace

bool StopCatcher()
{
    bool result = true;
    if (!App || !App->IsSet("modules") || !AnyEnded((*App)["modules"])) {
        return result;
    }
    TAssoc &modules = (*App)["modules"];
    for (const Variant &key : modules.AscKeys()) {
        const QString M = key.ToString();
        TAssoc &module = modules[M];
        if (!module["need_stop"].Val().ToBool()) {
            continue;
        }
        result = false;
        if (HeldByStart(IntOf(module["in_use"]))) {
            continue;
        }
        Reap(M, module);
    }
    return result;
}

void AdoptModuleProcess(std::unique_ptr<Platform::ChildProcess> child)
{
    if (child) {
        const Platform::ProcessHandle handle = child->Handle();
        Adopted()[handle] = std::move(child);
    }
}

std::optional<std::uint32_t> ModuleExitCode(Platform::ProcessHandle handle)
{
    if (Adopted().count(handle) == 0) {
        return std::nullopt;
    }
    // The child is ours and unreaped, so its pid cannot name another process; WNOWAIT leaves it so.
    siginfo_t info{};
    if (waitid(P_PID, id_t(handle), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) {
        return std::nullopt;
    }
    if (info.si_code == CLD_EXITED) {
        return std::uint32_t(info.si_status);
    }
    return std::uint32_t(128 + info.si_status);
}

void ReapModuleProcess(Platform::ProcessHandle handle)
{
    const auto found = Adopted().find(handle);
    if (found != Adopted().end()) {
        found->second->Reap();
        Adopted().erase(found);
    }
}

} // namespace Tarn::ProcessController
