#include "core/assocarrays.h"
#include "core/clock.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runonmain.h"
#include "core/utils_system.h"
#include "platform/cmdline.h"
#include "platform/filelock.h"
#include "platform/handover.h"
#include "platform/process.h"
#include "platform/spawn.h"
#include "platform/syserror.h"
#include "process/modulelock.h"
#include "process/processcontroller.h"
#include "process/proctree.h"
#include "process/starttask.h"
#include "process/stopper.h"
#include "projects/hostsblock.h"
#include "runtime/lang.h"
#include "runtime/mainpass.h"
#include "runtime/processstart.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace Tarn::Launcher {

using AssocArrays::TAssoc;
using namespace std::chrono_literals;

namespace {

// The module state a new process waits for before it starts, counted from the last state change.
constexpr qint64 SettleMs = 3000;

struct ModuleFiles
{
    QString log;
    QString pid;
    QString lock;
};

ModuleFiles FilesOf(const StartTaskRecord &task)
{
    const QString &root = task.in.root_dir;
    const QString &module = task.in.ModuleName;
    return {root + QStringLiteral("/logs/") + module + QStringLiteral(".log"),
            root + QStringLiteral("/temp/") + module + QStringLiteral(".pid"),
            root + QStringLiteral("/temp/") + module + QStringLiteral(".lock")};
}

// "" or the system's reason the file could not be deleted; a missing file is no failure.
QString RemoveFile(const QString &path)
{
    if (unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return QString();
    return Platform::SystemErrorMessage(errno);
}

QString RemoveFileWithRetry(const QString &path)
{
    if (RemoveFile(path).isEmpty())
        return QString();
    std::this_thread::sleep_for(250ms);
    return RemoveFile(path);
}

// A failure of a lock file once the process exists goes to the general log only, under the entry's
// command and the module's label: the command is done already. Main thread, inside the step that
// follows the failure.
void LogLockFileError(const StartTaskRecord &task, const QString &path, const QString &msg,
                      const char *descrKey)
{
    if (msg.isEmpty())
        return;
    const TAssoc *entry = (*App)["modules_commands"].Child(task.in.CmdNum);
    Log::ErrLog(entry != nullptr ? ChildValue(*entry, "command").ToString() : QString(),
                task.in.ModuleName + QStringLiteral(" (") + task.in.profile + u')', path, msg,
                Lang(QString::fromLatin1(descrKey)), false);
}

bool HoldLogFolder(const StartTaskRecord &task)
{
    const QString &folder = task.in.log_dir;
    if (task.in.maxfilesize >= LogLimitOff || folder.isEmpty() || !QFileInfo(folder).isDir())
        return true;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const QString path = dir.filePath(name);
        if (!LogTooLarge(path, task.in.maxfilesize))
            continue;
        if (const QString failure = RemoveFile(path); !failure.isEmpty())
            return Report(task, path, Plain(failure), LangKey("err_failed_to_del_log"));
    }
    return true;
}

bool CheckCommand(const StartTaskRecord &task, const ModuleFiles &files)
{
    if (const QString failure = RemoveFile(files.pid); !failure.isEmpty())
        return Report(task, files.pid, Plain(failure), LangKey("err_failed_to_del_pid"));
    if (task.in.Command.isEmpty())
        return Report(task, QString(), Plain(QString()), LangKey("err_mod_cmd_not_set"));
    if (task.in.cmd_dir.isEmpty())
        return Report(task, QString(), Plain(QString()), LangKey("err_mod_start_dir_not_set"));
    if (!QFileInfo(task.in.cmd_dir).isDir())
        return Report(task, task.in.cmd_dir, Plain(QString()), LangKey("err_mod_start_dir_not_found"));
    return true;
}

// The title goes into the log in single bytes: dashes (its rules) become "-", any other character
// outside ASCII "?".
QByteArray ToAscii(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            bytes += char(c.unicode());
        else
            bytes += c.category() == QChar::Punctuation_Dash ? '-' : '?';
    }
    return bytes;
}

// Opens the module log as the log size rule says and writes its title. The process appends to it.
bool OpenModuleLog(const StartTaskRecord &task, const QString &path, Platform::TFileLock &log)
{
    const qint64 limit = task.in.maxfilesize;
    const bool startAfresh =
        QFile::exists(path) && limit < LogLimitOff && (limit == 0 || QFileInfo(path).size() > limit);
    if (const QString failure =
            log.Open(path, startAfresh ? Platform::LockedOpenMode::Empty : Platform::LockedOpenMode::Append);
        !failure.isEmpty())
        return Report(task, path, Plain(failure), LangKey("err_failed_open_log"));
    if (!task.in.log_write_title)
        return true;
    const QString title = Log::Logline(QStringLiteral(" Running ") + task.in.ModuleName +
                                       QStringLiteral(" (") + task.in.profile + u')');
    if (const QString failure = log.Append(ToAscii(title)); !failure.isEmpty())
        return Report(task, path, Plain(failure), LangKey("err_failed_to_add_to_log"));
    return true;
}

Platform::SpawnRequest ProcessRequest(const StartTaskRecord &task, const QString &logPath)
{
    const QString line = ProcessCommandLine(task.in.Command, QString(), Clock::Now());
    QStringList environment = Platform::EnvironmentBlockEntries(task.in.Env);
    const QString markEntry = QString::fromLatin1(Stopper::TreeMarkVariable) + u'=';
    environment.removeIf([&markEntry](const QString &entry) { return entry.startsWith(markEntry); });
    environment.prepend(markEntry + QString::fromUtf8(Stopper::ModuleTreeMark(task.in.ModuleName)));
    if (WantsNoColor(line))
        environment.prepend(QStringLiteral("NO_COLOR=1"));
    return {Platform::SplitCommandLine(line), task.in.cmd_dir, environment, logPath,
            Platform::ModuleKeeperProgram()};
}

// The two things a start waits for side by side, the module's log and its host names: the last to
// arrive goes on with the start, unless either failed.
struct StartJoin
{
    std::atomic<int> pending = 1;
    std::atomic<bool> failed = false;

    // True for the last of them when none failed.
    bool Arrive(bool done)
    {
        if (!done)
            failed = true;
        return --pending == 0 && !failed;
    }
};

// Runs step for the task on the start pool, guarded like the task itself.
void OnPool(const std::shared_ptr<StartTaskRecord> &task, std::function<void(StartTaskRecord &)> step)
{
    StartPool().start(
        Platform::HandedOver([task, step = std::move(step)] { RunGuarded(*task, [&] { step(*task); }); }));
}

// What the module left once its process has ended: a keeper that ended by itself left nothing, else
// the rest of its group and what carries its mark are killed and waited for.
void StopRemains(const StartTaskRecord &task, Platform::ChildProcess &child)
{
    if (task.kept && !child.EndedBySignal())
        return;
    // The ended child is unreaped, so its pid and group are still its own.
    Stopper::StopTrees({{Stopper::IdentifyProcess(quint32(child.Handle())).value_or(Stopper::TProcessRef{}),
                         Stopper::ModuleTreeMark(task.in.ModuleName)}});
}

// The process has ended: what it left is stopped and its lock file goes once that is gone. Then the
// ended step hands the child to the reaping pass.
void RecordEnd(StartTaskRecord &task, std::unique_ptr<Platform::ChildProcess> child, const QString &lockPath)
{
    StopRemains(task, *child);
    const QString failure = RemoveFileWithRetry(lockPath);
    // The ended child stays unreaped, its pid still the module's, until the reaping pass collects it.
    RunOnMain([&] {
        LogLockFileError(task, lockPath, failure, "err_failed_del_tmp_file");
        ProcessController::AdoptModuleProcess(std::move(child));
        ProcessController::ModuleOf(task.in.ModuleName)["need_stop"].SetVal(true);
    });
}

// The lock file records the process for a later run; "" or why it could not be written.
QString WriteLock(const StartTaskRecord &task, Platform::ProcessHandle handle, const QString &lockPath)
{
    ProcessController::TModuleLock lock;
    lock.Pid = quint32(handle);
    lock.StartTime = Stopper::IdentifyProcess(lock.Pid).value_or(Stopper::TProcessRef{}).StartTime;
    lock.Program = Platform::ProcessExecutablePath(lock.Pid);
    lock.Mark = Stopper::ModuleTreeMark(task.in.ModuleName);
    return ProcessController::WriteModuleLock(lockPath, lock);
}

using HeldChild = std::shared_ptr<std::unique_ptr<Platform::ChildProcess>>;

// The started step, once the lock file is written on the pool: the process's handle, the time and where
// its output begins in the log go into the run state, a lock file that could not be written goes to the
// general log, the command is done, and the main thread watches the process, whose end is then
// recorded on the start pool. False when the process cannot be watched (the event loop has ended).
bool Started(const std::shared_ptr<StartTaskRecord> &task, const HeldChild &child, qint64 logStart,
             const QString &lockPath, const QString &lockFailure)
{
    bool watched = false;
    RunOnMain([&] {
        TAssoc &module = ProcessController::ModuleOf(task->in.ModuleName);
        module["state_time"].SetVal(Utils::OS_UnixTimeInMs());
        module["handle"].SetVal(Variant(quint64((*child)->Handle())));
        module["log_start"].SetVal(logStart);
        LogLockFileError(*task, lockPath, lockFailure, "err_failed_save_tmp_file");
        TAssoc &commands = (*App)["modules_commands"];
        if (commands.IsSet(task->in.CmdNum))
            commands[task->in.CmdNum]["done"].SetVal(true);
        watched = (*child)->NotifyWhenEnded([task, child, lockPath] {
            OnPool(task, [child, lockPath](StartTaskRecord &record) {
                RecordEnd(record, std::move(*child), lockPath);
            });
        });
    });
    MainPass::Wake();
    return watched;
}

// The process is created under FConLock, with the module's log open as its output.
void SpawnProcess(const std::shared_ptr<StartTaskRecord> &shared, Platform::TFileLock &log)
{
    StartTaskRecord &task = *shared;
    const ModuleFiles files = FilesOf(task);
    std::unique_lock console(FConLock);
    // A report waits for the main thread, which may wait for FConLock: it comes once the lock is given up.
    const auto fail = [&](const QString &obj, const ReportText &msg, const ReportText &descr) {
        console.unlock();
        Report(task, obj, msg, descr);
    };
    if (RunState < Running)
        return fail(QString(), LangKey("command_processing_stopped"), LangKey("err_failed_to_start_module"));
    if (const QString failure = RemoveFileWithRetry(files.lock); !failure.isEmpty())
        return fail(files.lock, Plain(failure), LangKey("err_failed_del_tmp_file"));
    const Platform::SpawnRequest request = ProcessRequest(task, files.log);
    if (request.Arguments.isEmpty())
        return fail(QString(), Plain(QString()), LangKey("err_mod_cmd_not_set"));
    const qint64 logStart = QFileInfo(files.log).size();
    const Platform::SpawnResult spawned = Platform::Spawn(request);
    console.unlock();
    log.Close();
    if (spawned.Error != 0) {
        Report(task, QString(), Plain(Platform::SystemErrorMessage(spawned.Error)),
               LangKey("err_failed_to_start_module"));
        return;
    }

    task.kept = !request.Keeper.isEmpty();
    const HeldChild child = std::make_shared<std::unique_ptr<Platform::ChildProcess>>(
        std::make_unique<Platform::ChildProcess>(spawned.Pid));
    const QString lockFailure = WriteLock(task, (*child)->Handle(), files.lock);
    // While the module runs its record keeps only what its end is reported with.
    task.in.domains.reset();
    task.in.configs.clear();
    task.in.Env.clear();
    task.in.WinEnv.clear();
    if (!Started(shared, child, logStart, files.lock, lockFailure)) {
        (*child)->WaitUntilEnded();
        RecordEnd(task, std::move(*child), files.lock);
    }
}

void LaunchProcess(const std::shared_ptr<StartTaskRecord> &shared)
{
    StartTaskRecord &task = *shared;
    // The module's name becomes part of the names of its log, pid and lock files.
    if (!IsPlainFileName(task.in.ModuleName)) {
        Report(task, task.in.ModuleName, LangKey("err_configuration"), LangKey("err_configuration_descr"));
        return;
    }
    const ModuleFiles files = FilesOf(task);
    if (!HoldLogFolder(task) || !CheckCommand(task, files))
        return;
    // The main tick writes the host names while the log is opened here; the start goes on on the pool once
    // both are done, so no thread waits for the names (and none under FConLock, which would stall every
    // other start).
    auto log = std::make_shared<Platform::TFileLock>();
    auto join = std::make_shared<StartJoin>();
    if (task.in.use_hosts) {
        bool waiting = false;
        ++join->pending;
        RunOnMain([&] {
            if (!task.module_ip.isEmpty())
                QueueModuleNames(task);
            waiting = !task.host_array.isEmpty();
            if (waiting)
                HOSTS::WhenHostsWritten(task.host_array, task.in.CmdNum, [shared, log, join](bool written) {
                    // else the failed request is on the command already
                    if (join->Arrive(written))
                        OnPool(shared, [log, shared](StartTaskRecord &) { SpawnProcess(shared, *log); });
                });
        });
        if (!waiting)
            --join->pending;
    }
    if (join->Arrive(OpenModuleLog(task, files.log, *log)))
        SpawnProcess(shared, *log);
}

// The prepared step: the module is marked initialised unless its command already failed, and one that
// is only initialised is done with that. A process to be started within the settling time after the
// module's last state change waits for the rest on a main-thread timer instead of a pool thread; the
// start goes on on the pool. True when it goes on at once.
bool Prepared(const std::shared_ptr<StartTaskRecord> &task)
{
    bool now = false;
    bool paused = false;
    RunOnMain([&] {
        TAssoc &commands = (*App)["modules_commands"];
        if (!commands.IsSet(task->in.CmdNum))
            return;
        TAssoc &entry = commands[task->in.CmdNum];
        if (entry.IsSet("error") && entry["error"].Val().ToBool())
            return;
        ProcessController::ModuleOf(task->in.ModuleName)["inited"].SetVal(true);
        if (!task->in.mod_enable) {
            entry["done"].SetVal(true);
            return;
        }
        const qint64 wait = SettleMs - (Utils::OS_UnixTimeInMs() - task->in.state_time);
        now = wait <= 0;
        if (now)
            return;
        // A coarse timer may fire early.
        QTimer::singleShot(std::chrono::milliseconds(wait), Qt::PreciseTimer, QCoreApplication::instance(),
                           [task] { OnPool(task, [task](StartTaskRecord &) { LaunchProcess(task); }); });
        paused = true;
    });
    if (!now && !paused)
        MainPass::Wake();
    return now;
}

} // namespace

void Launch(const std::shared_ptr<StartTaskRecord> &task)
{
    if (Prepared(task))
        LaunchProcess(task);
}

bool WantsNoColor(const QString &commandLine)
{
    static const QRegularExpression programs(QStringLiteral("\\b(pocketbase|sftpgo|caddy|vault)\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    return programs.match(commandLine).hasMatch();
}

} // namespace Tarn::Launcher
