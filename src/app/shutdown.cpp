#include "app/shutdown.h"

#include "api/webserv.h"
#include "app/datatree.h"
#include "app/instance.h"
#include "app/logs.h"
#include "app/mainwindow.h"
#include "app/server.h"
#include "app/tray.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runonmain.h"
#include "process/launcher.h"
#include "process/stopper.h"
#include "projects/hostsblock.h"
#include "runtime/processstart.h"
#include "windows/updatecheck.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSystemTrayIcon>
#include <QThreadPool>

namespace Tarn::Starter {

namespace {

// Once the calls are refused the pool's tasks end quickly; one that waits for a process that outlived
// its kill is not waited for longer.
constexpr int PoolDrainMs = 5000;

struct TRelaunch
{
    QString Folder;
    QString Env;
};

// The node at the path of keys from App's root; null when App or any key is missing.
TAssoc *FindSetting(const QStringList &Keys)
{
    TAssoc *node = App.get();
    for (const QString &key : Keys) {
        if (node == nullptr || !node->IsSet(key)) {
            return nullptr;
        }
        node = &(*node)[key];
    }
    return node;
}

bool AppSettingTrue(const QStringList &Keys)
{
    const TAssoc *node = FindSetting(Keys);
    return node != nullptr && node->Val().ToBool();
}

QString AppText(const QStringList &Keys)
{
    const TAssoc *node = FindSetting(Keys);
    return node != nullptr ? node->Val().ToString() : QString();
}

// Gives up the lock file; true when this run held it.
bool ReleaseLockFile()
{
    if (!lockfs) {
        return false;
    }
    std::unique_ptr<Platform::TFileLock> lock = std::move(lockfs);
    lock->Close();
    return true;
}

TRelaunch RelaunchPlace()
{
    if (RunState != RestartRequested || !QFileInfo(root_dir).isDir()) {
        return {};
    }
    return {root_dir, AppText({QStringLiteral("environment_init_proc")})};
}

// From here on no other thread reaches App through the main thread; a task that is still running after
// the wait can therefore no longer touch it. Module starts run on a pool of their own and may still
// hand work to the global one, so that one is drained last; both share the one limit.
void EndPoolTasks()
{
    RefuseMainCalls();
    const QDeadlineTimer deadline(PoolDrainMs);
    for (QThreadPool *pool : {&Launcher::StartPool(), QThreadPool::globalInstance()}) {
        pool->waitForDone(int(qMax<qint64>(0, deadline.remainingTime())));
    }
    // A hosts rewrite that ended meanwhile is reported here, before its block is removed and App freed.
    HOSTS::Finish_Hosts_Background();
}

void StopServer()
{
    if (WebServ && WebServ->Active()) {
        WebServ->Stop();
    }
    WebServ.reset();
}

void HideTrayIcon()
{
    if (Core == nullptr) {
        return;
    }
    TrayImages().SetAnimate(false);
    Core->TrayIcon->hide();
}

void CloseLogs()
{
    Log::Logger.Close();
    Log::SchedulerLogger.Close();
    Log::WebLogger.Close();
}

void Relaunch(const TRelaunch &place)
{
    if (RunState != RestartRequested || place.Folder.isEmpty() || !QFileInfo(place.Folder).isDir()) {
        return;
    }
    // The new copy takes the logs and the lock file over; nothing of this run may hold them then.
    CloseLogs();
    const QString executable = u'"' + QCoreApplication::applicationFilePath() + u'"';
    const QString failure = Process_Start({.Cmd = executable, .Folder = place.Folder, .Env = place.Env});
    if (failure.isEmpty()) {
        return;
    }
    // No new copy has the log: this run reports in it once more, and ends with an error.
    if (OpenGeneralLog()) {
        Log::ErrLog(executable, QString(), place.Folder, failure,
                    QStringLiteral("The program could not start again"));
        Log::Logger.Close();
    }
    ProcessExitCode = 1;
}

} // namespace

bool AppSettingExists(const QStringList &Keys)
{
    return FindSetting(Keys) != nullptr;
}

void CloseProgram()
{
    if (Core != nullptr) {
        Core->UpdateCheck->Abort();
    }
    // The tasks' threads tell of their ends through the main thread while this waits for them.
    Stopper::StopTask();
    EndPoolTasks();
    const bool heldLock = lockfs != nullptr;
    if (heldLock && AppSettingTrue({QStringLiteral("settings"), QStringLiteral("general"),
                                    QStringLiteral("use_hosts_file")})) {
        HOSTS::Clear_Hosts();
    }
    if (AppSettingExists({QStringLiteral("lang"), QStringLiteral("exiting_program")})) {
        Log::Log(AppText({QStringLiteral("lang"), QStringLiteral("exiting_program")}));
    }
    // The file goes while its lock is still held: once it is closed another copy may lock it, and removing
    // it after that would leave that copy holding a lock on a file nobody else can see.
    if (heldLock) {
        QFile::remove(LockFilePath());
    }
    ReleaseLockFile();
    if (RunState < 1) {
        can_exit = true;
    }
    const TRelaunch place = RelaunchPlace();
    StopServer();
    FreeDataTree();
    HideTrayIcon();
    if (Core != nullptr) {
        Core->close();
    }
    Relaunch(place);
}

} // namespace Tarn::Starter
