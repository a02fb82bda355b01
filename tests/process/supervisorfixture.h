#pragma once

// A small running program for the supervisor's tests: App with the nodes the command pass, the start
// and stop steps and the reaping pass read, a temporary installation root with an open general log,
// and real child processes started the way the start task starts them (the test plays the start task:
// it records the handle, waits for the end without reaping, hands the child over and sets need_stop).

#include "api/api.h"
#include "appscope.h"
#include "catalogue/modules.h"
#include "childenvironment.h"
#include "conditions.h"
#include "core/apptree.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runonmain.h"
#include "files.h"
#include "platform/process.h"
#include "platform/spawn.h"
#include "process/processcontroller.h"
#include "process/proctree.h"
#include "process/stopper.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace Tarn::Testing {

// Scripts for RunScript. Each writes the file "$0.ready" once its trap is set, so a stop sent after that
// meets the script's own handling of SIGINT, not bash's default.
// Ends on SIGINT and otherwise sleeps in short steps.
inline const QByteArray GracefulScript =
    "trap 'exit 3' INT\n: > \"$0.ready\"\nwhile true; do sleep 0.05; done\n";
// Ignores SIGINT and keeps a child of its own.
inline const QByteArray StubbornScript =
    "trap '' INT\nsleep 600 &\n: > \"$0.ready\"\nwhile true; do sleep 0.05; done\n";

// Gone, or only a zombie that waits for its (new) parent.
inline bool Ended(const Stopper::TProcessRef &process)
{
    const std::optional<Stopper::TProcessRef> now = Stopper::IdentifyProcess(process.Pid);
    if (!now || now->StartTime != process.StartTime) {
        return true;
    }
    const QString stat = ReadText(QStringLiteral("/proc/%1/stat").arg(process.Pid));
    return stat.mid(stat.lastIndexOf(u')') + 2, 1) == "Z";
}

class SupervisorTest : public ::testing::Test
{
protected:
    QTemporaryDir root;
    std::optional<TAppScope> app;
    QString logPath;
    // Start-task stand-ins still waiting for their process.
    std::shared_ptr<std::atomic<int>> waiting = std::make_shared<std::atomic<int>>(0);

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        app.emplace(root.path());
        App->Add("lang");
        AddCatalogueLists((*App)["var"]);
        TAssoc &constants = (*App)["const"];
        AddNamePatterns(constants);
        constants.Add("root_path", root_dir);
        constants.Add("version", "1.0.0");
        constants.Add("root_drive", "/:");
        TAssoc &settings = (*App)["settings"];
        TAssoc &general = settings["general"];
        general.Add("use_hosts_file", false);
        general.Add("lang", "English");
        general.Add("api_ip", "127.0.0.1");
        general.Add("api_port", "8780");
        general.Add("api_domain", "corvane");
        general.Add("short_project_title", true);
        general.Add("terminal_ansi_fix", 0);
        settings["menu"].Add("show_tray_icon", false);
        TAssoc &projects = settings["projects"];
        projects.Add("http_port", "8080");
        projects.Add("https_port", "8443");
        TAssoc &modules = settings["modules"];
        modules.Add("log_max_filesize", 10);
        modules.Add("log_write_title", true);
        modules.Add("max_probation_fails", 3);
        modules.Add("probation", 30);
        modules.Add("max_shutdown_time", 30);
        modules.Add("silent_mode", false);
        modules.Add("terminal_codepage", "65001");
        modules.Add("time_zone", "Etc/GMT0");
        modules.Add("allowed_system_env_vars");
        modules.Add("used_addons_environment");
        AddLanguage();
        Stopper::ResetExit();
        logPath = root_dir + "/logs/general.log";
        QDir().mkpath(root_dir + "/logs");
        ASSERT_EQ(Log::Logger.Open(logPath, Platform::LockedOpenMode::Empty), QString());
    }

    void TearDown() override
    {
        // Nothing of a test may outlive it: its processes end, its tasks finish.
        if (App) {
            for (const Variant &key : (*App)["modules"].Keys()) {
                const Platform::ProcessHandle handle = (*App)["modules"][key]["handle"].Val().ToUInt64();
                if (handle != Platform::NoProcess) {
                    kill(pid_t(handle), SIGKILL);
                }
            }
        }
        ServeUntil(
            [this] { return QThreadPool::globalInstance()->activeThreadCount() == 0 && *waiting == 0; },
            20000);
        if (App) {
            for (const Variant &key : (*App)["modules"].Keys()) {
                ProcessController::ReapModuleProcess((*App)["modules"][key]["handle"].Val().ToUInt64());
            }
        }
        Log::Logger.Close();
        app.reset();
    }

    void AddLanguage()
    {
        TAssoc &lang = (*App)["lang"];
        for (const char *key : {"warning",
                                "error",
                                "object",
                                "module",
                                "message",
                                "reason",
                                "command",
                                "exit_code",
                                "unknown_module",
                                "command_execution_canceled",
                                "err_failed_execute_command",
                                "command_processing_stopped",
                                "activation_not_possible",
                                "err_mod_profile_not_found",
                                "err_failed_make_changes",
                                "err_srv_not_available",
                                "err_srv_available",
                                "err_mysql_cnf_bad_place",
                                "err_start_mod_twice",
                                "err_invalid_profile_name",
                                "err_init_profile",
                                "mod_successfully_launched",
                                "mod_successfully_init",
                                "mod_successfully_stopped",
                                "shutdown_not_possible",
                                "err_mod_terminated",
                                "autorestart",
                                "mod_suspended",
                                "mod_suspended_once",
                                "mod_last_output",
                                "err_mod_could_not_stop",
                                "err_mod_does_not_respond",
                                "err_unknown_ps_descriptor",
                                "err_task_could_not_stop"}) {
            lang.Add(key, QStringLiteral("<%1>").arg(QLatin1String(key)));
        }
    }

    // A module record as the catalogue leaves it, with one profile in the tree.
    TAssoc &AddModule(const QString &name, bool enabled, const QString &category = "web")
    {
        TAssoc &module = (*App)["modules"].Add(name);
        module.Add("category", category);
        for (const char *flag : {"php_engine", "http_engine", "exclusive", "fast_stop", "fast_start"}) {
            module.Add(flag, false);
        }
        module.Add("ipv6_support", true);
        module.Add("ip_separator", " ");
        module.Add("kill_names", QString());
        module.Add("parent_module", QString());
        module.Add("enabled", enabled);
        module.Add("profile", "default");
        module.Add("profiles");
        Catalogue::AddRunState(module);
        QDir().mkpath(root_dir + "/config/" + name);
        return module;
    }

    TAssoc &Module(const QString &name) { return (*App)["modules"][name]; }
    TAssoc &Queue() { return (*App)["modules_commands"]; }
    TAssoc &Entry(qint64 id) { return Queue()[id]; }

    qint64 QueueCommand(const QString &module, const QString &command, bool system = false,
                        const QString &profile = "")
    {
        return API::CMDAdd({.ModuleName = module, .Command = command, .profile = profile, .System = system});
    }

    // Plays the start task's part for a running module: the process with its tree's mark and its
    // handle, then its end.
    void RunModuleProcess(const QString &module, const QStringList &arguments)
    {
        Platform::SpawnRequest request;
        request.Arguments = arguments;
        request.WorkingFolder = root_dir;
        request.Environment = ChildEnvironment();
        request.Environment->append(QString::fromLatin1(Stopper::TreeMarkVariable) + u'=' +
                                    QString::fromUtf8(Stopper::ModuleTreeMark(module)));
        const Platform::SpawnResult spawned = Platform::Spawn(request);
        ASSERT_EQ(spawned.Error, 0);
        auto child = std::make_shared<std::unique_ptr<Platform::ChildProcess>>(
            std::make_unique<Platform::ChildProcess>(spawned.Pid));
        Module(module)["handle"].SetVal(Variant((*child)->Handle()));
        ++*waiting;
        std::thread([child, module, waiting = waiting] {
            (*child)->WaitUntilEnded();
            RunOnMain([&] {
                ProcessController::AdoptModuleProcess(std::move(*child));
                if (App && (*App)["modules"].IsSet(module)) {
                    (*App)["modules"][module]["need_stop"].SetVal(true);
                }
            });
            --*waiting;
        }).detach();
    }

    // Runs one of the scripts above as the module's process and returns once it is ready.
    void RunScript(const QString &module, const QByteArray &script)
    {
        const QString path = root_dir + "/" + module + ".sh";
        ASSERT_TRUE(WriteBytes(path, script));
        RunModuleProcess(module, {"bash", path});
        ASSERT_TRUE(ServeUntil([&] { return QFile::exists(path + ".ready"); }, 30000)) << path.toStdString();
    }

    // Serves the main thread, as its event loop would, until done() or timeoutMs; false on time-out.
    static bool ServeUntil(const std::function<bool()> &done, qint64 timeoutMs)
    {
        return Testing::ServeUntil(done, timeoutMs);
    }

    // Runs the pass as the main tick does, until done() or timeoutMs.
    static bool PassUntil(const std::function<bool()> &done, qint64 timeoutMs)
    {
        return ServeUntil(
            [&] {
                ProcessController::Scheduler();
                return done();
            },
            timeoutMs);
    }

    bool Finished(qint64 id) { return Entry(id)["delete"].Val().ToBool(); }
    QString GeneralLog() const { return ReadText(logPath); }
};

} // namespace Tarn::Testing
