#include "app/tail.h"

#include "api/api.h"
#include "app/checks.h"
#include "app/mainwindow.h"
#include "app/server.h"
#include "app/starter.h"
#include "app/tray.h"
#include "app/windows.h"
#include "catalogue/addons.h"
#include "catalogue/environment.h"
#include "catalogue/generate.h"
#include "catalogue/modules.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/utils_files.h"
#include "menu/traymenu.h"
#include "platform/heap.h"
#include "process/modulelock.h"
#include "projects/hostsblock.h"
#include "projects/projectspass.h"
#include "runtime/lang.h"

#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>
#include <climits>
#include <functional>

namespace Tarn::Starter {

namespace {

bool Fatal()
{
    RunState = ExitRequested;
    return false;
}

QString GeneralText(const char *key)
{
    return (*App)["settings"]["general"][key].Val().ToString();
}

bool UseHostsFile()
{
    return (*App)["settings"]["general"]["use_hosts_file"].Val().ToBool();
}

void EmptyConsoleFolder()
{
    const QString failure = Utils::IO_DeleteDir(root_dir + QStringLiteral("/data/cli"), true);
    if (ServStarted && !failure.isEmpty()) {
        ReportStartup(failure, QString(), "err_failed_del_obj");
        ServStarted = false;
    }
}

// The environment for every child, and no stray batch file in the root. False when fatal.
bool PrepareStartEnvironment()
{
    if (!ServStarted) {
        return true;
    }
    Log::Log(Lang("init_env_variables"));
    if (const QString failure = Env::Prepare_Environment(); !failure.isEmpty()) {
        ReportStartup(QString(), failure, "err_failed_set_env_var");
        return false;
    }
    // A session end waits for no reason the program registers here: it ends the program through
    // its signals, and shutdown runs as for any exit.
    const QString strayBatch = root_dir + QStringLiteral("/cvn.bat");
    if (QFileInfo::exists(strayBatch)) {
        ReportStartup(strayBatch, QString(), "err_cvn_bat_present");
        ServStarted = false;
    }
    return true;
}

bool InheritedEnvironmentIsSystem()
{
    TAssoc &inherited = (*App)["environment_init_array"];
    if (inherited.IsSet("CVN_ACTIVE_ENV") && inherited["CVN_ACTIVE_ENV"].Val().ToString() != u"System") {
        ReportStartup(QString(), QString(), "err_broken_start_env");
        return false;
    }
    return true;
}

void QueueApiHostNames()
{
    const QString ip = GeneralText("api_ip");
    const QString domain = GeneralText("api_domain");
    if (!ServStarted || !UseHostsFile() || ip.isEmpty() || domain.isEmpty()) {
        return;
    }
    const QString address = ip == u"0.0.0.0" ? QStringLiteral("127.0.0.1") : ip;
    HOSTS::Add_Hosts(domain, address, 0);
    HOSTS::Add_Hosts(domain + QStringLiteral(".local"), address, 0);
}

// A reader that raises (a folder it cannot list) is reported; the others still run.
void ReadGuarded(const char *what, const std::function<void()> &reader)
{
    try {
        reader();
    } catch (const std::exception &error) {
        ReportStartup(QString::fromUtf8(what), QString::fromUtf8(error.what()), nullptr);
    }
}

void ReadInstallation()
{
    if (!ServStarted) {
        return;
    }
    // The walk and the projects' file work run while the addons and modules are read.
    std::unique_ptr<Projects::TProjectSearch> search = Projects::BeginProjectsSearch();
    ReadGuarded("InitAddons", Catalogue::InitAddons);
    // What a killed earlier run left running goes before the modules' lock files are cleared.
    ReadGuarded("StopLeftovers", ProcessController::StopLeftovers);
    ReadGuarded("InitModules", Catalogue::InitModules);
    ReadGuarded("InitProjects", [&search] { Projects::InitProjects(false, std::move(search)); });
    ReadGuarded("InitTemplates", Catalogue::InitTemplates);
}

// The task timer's interval; a time-out of 0 or less never fires, so no task is registered.
void PrepareTaskTimerAndPool()
{
    const qint64 timeoutMs = (*App)["system_settings"]["tasks_timeout"].Val().ToInt64() * 1000;
    Core->TaskTimer->setInterval(int(qBound(qint64(0), timeoutMs, qint64(INT_MAX))));
    const qint64 modules = (*App)["modules"].Count();
    QThreadPool::globalInstance()->setMaxThreadCount(int(qMin(2 * modules + 500, qint64(INT_MAX))));
    Checked = false;
}

void StartTaskTimer()
{
    if (Core->TaskTimer->interval() > 0) {
        Core->TaskTimer->start();
    }
}

// Only start-up looks at the setting: the handler it calls arms the update timer for the whole run.
void StartUpdateChecks()
{
    TAssoc &general = (*App)["settings"]["general"];
    if (general.IsSet("update_check") && general["update_check"].Val().ToBool() && RunState == Running &&
        !(*App)["system_settings"]["program_id"].Val().ToString().isEmpty()) {
        Core->UpdateTimerTimer();
    }
}

} // namespace

bool QueueModules()
{
    TAssoc &modules = (*App)["modules"];
    if (!Started || RunState < 1 || modules.Count() == 0) {
        return false;
    }
    for (const Variant &name : modules.AscKeys()) {
        const bool enabled = modules[name]["enabled"].Val().ToBool();
        API::CMDAdd({.ModuleName = name.ToString(),
                     .Command = enabled ? QStringLiteral("on") : QStringLiteral("init"),
                     .System = true});
    }
    return true;
}

bool ReadInstallationAndStart()
{
    EmptyConsoleFolder();
    if (!PrepareStartEnvironment() || !InheritedEnvironmentIsSystem()) {
        return Fatal();
    }
    UpdateTrayIcon();
    QueueApiHostNames();
    ReadInstallation();
    Starter::SetLogGrouping((*App)["settings"]["menu"]["show_projects_in_groups"].Val().ToBool());
    PrepareTaskTimerAndPool();
    if (ServStarted && !RunStartCheck()) {
        ReportStartup(QString(), Lang("err_start_check_failed"), "err_start_check_failed_2");
        ServStarted = false;
    }
    Started = ServStarted && Checked;
    selfchecked = true;
    StartTaskTimer();
    if (!QueueModules() && (*App)["settings"]["menu"]["show_tray_icon"].Val().ToBool()) {
        Menu::InitMenu();
        Menu::AttachBuiltMenu();
    }
    StartUpdateChecks();
    // The heap's reserve served the reading of the installation.
    Platform::GiveBackFreedHeap();
    return true;
}

bool InitTail()
{
    CheckSystem();
    if (!StartServer() || !ReadProgramMenu()) {
        return Fatal();
    }
    CheckInstallation();
    return ReadInstallationAndStart();
}

} // namespace Tarn::Starter
