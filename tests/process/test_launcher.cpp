// The module start task against a real installation folder and a real child: what a start prepares,
// the process it runs and records, and how a failing start is reported on its command.

#include "appscope.h"
#include "core/assocarrays.h"
#include "core/clock.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/utils_system.h"
#include "files.h"
#include "platform/filelock.h"
#include "platform/process.h"
#include "process/launcher.h"
#include "process/processcontroller.h"
#include "process/starttask.h"
#include "projects/hostsblock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>

using namespace Tarn;
using namespace Tarn::AssocArrays;
using namespace std::chrono_literals;

namespace {

// The key of the command's record under modules_commands. SetUp passes the same number as
// in.CmdNum, and that is how the start finds the record it reports to.
constexpr qint64 Cmd = 7;
// A start waits this long after the module's last change of state.
constexpr qint64 SettleMs = 3000;

// Builds an environment block: each entry ends with a NUL and one more NUL closes the block.
// {"A=1"} becomes "A=1", NUL, NUL, and an empty list becomes a single NUL.
QString Block(const QStringList &entries)
{
    QString block;
    for (const QString &entry : entries)
        block += entry + QChar(0);
    return block + QChar(0);
}

// The JSON form a node of the data tree hands to the task.
QString Json(const std::function<void(TAssoc &)> &fill)
{
    // The node lives only for this call. The callback fills it in place, nested nodes included,
    // and only its JSON text goes on to the start inputs.
    TAssoc node(false);
    fill(node);
    return node.ToJSON();
}

// A folder list with one entry under key 0, as used for both directories and clean_directories.
QString Folders(const QString &path)
{
    return Json([&](TAssoc &node) { node.Add(0, path); });
}

// The domains a task gets: one domain of the demo module.
std::shared_ptr<const TAssoc> Domain(const QString &webhost, const std::function<void(TAssoc &)> &change = {})
{
    // Builds a map with the webhost as the key and as a field of the record. The defaults describe
    // an enabled domain without TLS, PHP or aliases.
    auto domains = std::make_shared<TAssoc>(false);
    TAssoc &domain = domains->Add(webhost);
    domain.Add("defected", false);
    domain.Add("project_enabled", true);
    // Must equal in.ModuleName from SetUp, so that the domain belongs to the module under test.
    domain.Add("http_engine", "demo");
    domain.Add("php_engine", "");
    domain.Add("webhost", webhost);
    domain.Add("dip", "");
    domain.Add("bind_ip", "");
    domain.Add("tls_enabled", false);
    domain.Add("host_aliases");
    // Runs after the defaults are in place, so a test can override a value with SetVal or add
    // aliases to the existing node.
    if (change)
        change(domain);
    return domains;
}

// SetUp builds the data tree and a set of inputs that start a small script, and a test then
// changes what it needs in "in". The start runs on a thread of its own, but its steps on the main
// thread run only while the test is inside Serve. Results are read back from the command record,
// the module record and the files under root.
class LauncherStart : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString root;
    std::optional<Testing::TAppScope> app;
    Launcher::StartInputs in;

    // Some tests call this again to begin another start. The tree and the inputs are then built
    // anew, while files from the earlier start stay on disk unless they are written again here.
    void SetUp() override
    {
        root = dir.filePath("installation root"); // a blank on the way must not split any command
        QDir().mkpath(root);
        // emplace destroys an earlier scope before it builds the new one, so a repeated SetUp does
        // not have two trees at once.
        app.emplace(root);
        in = Launcher::StartInputs();
        (*App)["const"].Add("hostsfile", root + "/hosts");
        // Each text differs from its key, so a test can tell a translated message from a bare key.
        // A key left out of this list, such as err_failed_gen_key_cert, is expected to show up as
        // the key itself.
        TAssoc &lang = App->Add("lang");
        for (const char *key :
             {"err_mod_cmd_not_set", "err_mod_start_dir_not_found", "err_multi_ip_not_support",
              "err_error_in_mod_settings", "err_gencert_not_available_1", "err_failed_to_start_module",
              "err_configuration", "err_configuration_descr", "err_failed_change_hosts",
              "err_failed_to_del_log", "err_failed_del_obj", "err_failed_open_log"})
            lang.Add(key, QString("text of ") + key);
        TAssoc &entry = (*App)["modules_commands"].Add(Cmd);
        entry.Add("command", "on");
        entry.Add("done", false);
        TAssoc &module = (*App)["modules"].Add("demo");
        // The value that tests compare with to prove that no process was started.
        module.Add("handle", quint64(Platform::NoProcess));
        // The module changed its state just now; the clock then moves past the start's settle time.
        const qint64 changed = Utils::OS_UnixTimeInMs();
        module.Add("state_time", changed);
        module.Add("log_start", qint64(-1));
        module.Add("need_stop", false);
        module.Add("inited", false);
        module.Add("stop_ips", QString());

        QDir().mkpath(root + "/logs");
        QDir().mkpath(root + "/temp");
        // The script prints what the start gave it, then waits for a file named release in its
        // working folder and ends with code 0. The loop makes 200 rounds of 0.05 seconds, so an
        // unreleased child ends by itself after a little over ten seconds. Its place under
        // modules/caddy matters too: a path with that name gets NO_COLOR.
        ASSERT_TRUE(
            Testing::WriteBytes(root + "/modules/caddy/run.sh",
                                "echo \"color=$NO_COLOR dir=$(pwd) args=$*\"\n"
                                "for i in $(seq 200); do [ -e release ] && exit 0; sleep 0.05; done\n"));
        in.ModuleName = "demo";
        in.profile = "default";
        in.root_dir = root;
        // The quotes keep the script path together despite the blank in root. {DATE_TIME} stays
        // outside them and is filled in by the start, which the first test checks through the
        // script's output.
        in.Command = "/bin/bash \"" + root + "/modules/caddy/run.sh\" {DATE_TIME}";
        in.cmd_dir = root + "/modules/caddy";
        // The child's whole environment as the test gives it: just a PATH, which the script needs
        // to find seq and sleep.
        in.Env = Block({"PATH=/usr/bin:/bin"});
        in.CmdNum = Cmd;
        in.state_time = changed;
        // Comes after "changed" was taken, so 3000 ms already seem to have passed and most tests
        // start without the pause.
        Clock::Advance(SettleMs);
        in.maxfilesize = 1024;
        in.mod_enable = true;
    }
    // The order matters: first the pool finishes, then the events it posted run, and only then
    // does the tree go, because those events may still use it.
    void TearDown() override
    {
        // A hosts rewrite still on the pool ends, and is finished, with this test's tree and files.
        QThreadPool::globalInstance()->waitForDone(20000);
        QCoreApplication::processEvents();
        app.reset();
    }

    TAssoc &Entry() { return (*App)["modules_commands"][Cmd]; }
    TAssoc &Module() { return (*App)["modules"]["demo"]; }
    // SetUp makes no error node, so its presence is checked before its value is read.
    bool Failed() { return Entry().IsSet("error") && Entry()["error"].Val().ToBool(); }

    // Serves the main thread (its steps, its watch of the module's process and, unless told not to, the
    // hosts-file pass) until until() holds.
    static void Serve(const std::function<bool()> &until, bool hostsPasses = true)
    {
        // Gives up after 20 seconds without reporting it. Callers therefore have to check their
        // condition again after the call, as an ASSERT on the same expression.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!until() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // With hostsPasses false the queued host names stay unwritten, which lets a test look
            // at a start that is still waiting for them.
            if (hostsPasses)
                HOSTS::Update_Hosts();
        }
        // One more pass for events posted just before the condition became true.
        QCoreApplication::processEvents();
    }
    // Waits at most one millisecond and leaves the future valid, so it can be asked repeatedly. It
    // is true once the task function has returned, which says nothing about the module's process.
    static bool Returned(std::future<void> &task) { return task.wait_for(1ms) == std::future_status::ready; }
    // launch::async forces a real thread; a deferred task would never report ready. The destructor
    // of such a future waits for the task, so it should have returned before the future goes out
    // of scope.
    std::future<void> Launch() { return std::async(std::launch::async, Launcher::Start(in)); }
    // Ends when the task has returned, not when the command is done. A test that expects a running
    // process goes on serving until done is set.
    void RunToEnd()
    {
        std::future<void> task = Launch();
        Serve([&] { return Returned(task); });
        ASSERT_TRUE(Returned(task));
    }
};

// Follows one start through its whole life: the task returns while the host names are pending, the
// process starts once they are written, no pool thread stays busy while it runs, and its end is
// recorded on the main thread.
TEST_F(LauncherStart, PreparesTheModuleRunsItsProcessAndWaitsForItsEnd)
{
    // Only the first line has a blank after the semicolon, and only that one is expected to be
    // enabled. ";extension=gd" must come out unchanged.
    ASSERT_TRUE(Testing::WriteBytes(root + "/config/demo/default/templates/demo.conf",
                                    "; extension=intl\n;extension=gd\nport 1\n"));
    in.configs = Json([&](TAssoc &configs) {
        TAssoc &file = configs.Add("demo.conf");
        file.Add("comment", "");
        file.Add("directory_separator", "/");
        file.Add("encoding", "utf-8");
        file.Add("destination", root + "/etc/demo.conf");
        file.Add("enabled", true);
        file.Add("source_dir", "");
    });
    in.enable_all_extensions = true;
    QDir().mkpath(root + "/etc");
    ASSERT_TRUE(Testing::WriteBytes(root + "/tmp/clean/old.txt", "x"));
    in.clean_directories = Folders(root + "/tmp/clean");
    in.directories = Folders(root + "/data/a/b");
    in.ip = "127.0.0.5";
    in.use_hosts = true;
    in.log_write_title = true;
    ASSERT_TRUE(Testing::WriteBytes(root + "/logs/demo.log",
                                    QByteArray(2000, 'o'))); // over the limit: started afresh
    // A leftover from an earlier run, which has to be gone once the process is up.
    ASSERT_TRUE(Testing::WriteBytes(root + "/temp/demo.pid", "1"));

    std::future<void> task = Launch();
    // No thread waits for the host names: the task returns before they are written, with no process.
    Serve([&] { return Failed() || Returned(task); }, false);
    ASSERT_TRUE(Returned(task) && !Failed()) << Entry()["error_msg"].Val().ToString().toStdString();
    // At this point the start is neither failed nor done: it waits for the host names and holds no
    // thread.
    EXPECT_EQ(Module()["handle"].Val().ToUInt64(), Platform::NoProcess);
    EXPECT_FALSE(Entry()["done"].Val().ToBool());
    // From here the hosts passes run as well, so the names are written and the start can go on.
    // Failed() ends the wait early instead of running into the deadline.
    Serve([&] { return Entry()["done"].Val().ToBool() || Failed(); });
    ASSERT_FALSE(Failed()) << Entry()["error_msg"].Val().ToString().toStdString() << " "
                           << Entry()["error_description"].Val().ToString().toStdString();

    EXPECT_EQ(Testing::ReadBytes(root + "/etc/demo.conf"), "extension=intl\n;extension=gd\nport 1\n");
    // The folder is emptied but must itself remain.
    EXPECT_TRUE(QFileInfo(root + "/tmp/clean").isDir());
    EXPECT_FALSE(QFile::exists(root + "/tmp/clean/old.txt"));
    EXPECT_TRUE(QFileInfo(root + "/data/a/b").isDir());
    const QByteArray hosts = Testing::ReadBytes(root + "/hosts");
    EXPECT_TRUE(hosts.contains("127.0.0.5 demo\n") && hosts.contains("127.0.0.5 demo.local\n"))
        << hosts.data();
    // The address is noted on the module record as a key of the stop_ips node, which SetUp had
    // created with an empty value.
    EXPECT_TRUE(Module()["stop_ips"].IsSet("127.0.0.5"));
    EXPECT_TRUE(Module()["inited"].Val().ToBool());
    EXPECT_FALSE(QFile::exists(root + "/temp/demo.pid"));
    EXPECT_TRUE(QFile::exists(root + "/temp/demo.lock"));
    // The handle is also the process id, so its folder under /proc shows whether the child exists.
    const quint64 handle = Module()["handle"].Val().ToUInt64();
    ASSERT_NE(handle, Platform::NoProcess);
    EXPECT_TRUE(QFileInfo::exists(QString("/proc/%1").arg(handle)));
    EXPECT_GT(Module()["state_time"].Val().ToInt64(), in.state_time);

    // No thread waits for the running process either.
    Serve([] { return Launcher::StartPool().activeThreadCount() == 0; });
    EXPECT_EQ(Launcher::StartPool().activeThreadCount(), 0);
    EXPECT_TRUE(QFileInfo::exists(QString("/proc/%1").arg(handle)));
    EXPECT_FALSE(Module()["need_stop"].Val().ToBool());

    // The script looks for this file in its working folder and exits when it appears.
    ASSERT_TRUE(Testing::WriteBytes(root + "/modules/caddy/release", ""));
    Serve([&] { return Module()["need_stop"].Val().ToBool(); });
    ASSERT_TRUE(Module()["need_stop"].Val().ToBool());
    // The lock file exists as long as the process does. It was checked as present above and has to
    // be gone by the time need_stop is set.
    EXPECT_FALSE(QFile::exists(root + "/temp/demo.lock"));
    const QByteArray log = Testing::ReadBytes(root + "/logs/demo.log");
    EXPECT_TRUE(log.startsWith("---")) << log.data();
    EXPECT_TRUE(log.contains("Running demo (default)\r\n"));
    // The old log held 2000 bytes of "o" against a limit of 1024, so none of them may be left.
    EXPECT_FALSE(log.contains("ooo"));
    // color=1 shows that NO_COLOR was set, dir that the child ran in cmd_dir, and args=20 that
    // {DATE_TIME} became a date beginning with the century.
    EXPECT_TRUE(log.contains("color=1 dir=" + in.cmd_dir.toUtf8() + " args=20")) << log.data();

    // The ended child is left unreaped for the reaping pass, so its pid cannot name another process.
    EXPECT_EQ(task.wait_for(0s), std::future_status::ready);
    // The exit code has to be asked for before the child is reaped. After the reaping its /proc
    // folder is gone as well.
    EXPECT_EQ(ProcessController::ModuleExitCode(handle), 0u);
    ProcessController::ReapModuleProcess(handle);
    EXPECT_FALSE(QFileInfo::exists(QString("/proc/%1").arg(handle)));
}

// One row of the failure table. change spoils the valid inputs from SetUp, and object works out
// the expected error_object from root, which is known only at run time.
struct FailureCase
{
    const char *name;
    std::function<void(Launcher::StartInputs &, const QString &root)> change;
    std::function<QString(const QString &root)> object;
    const char *description;
};

TEST_F(LauncherStart, AFailingStartIsReportedOnItsCommandAndStartsNothing)
{
    // The reported object is the value as it was given, so the paths keep their "/../" and the
    // address list is shown whole. The exception is LocalHost, which is reported in small letters.
    const FailureCase cases[] = {
        {"missing command", [](auto &in, auto &) { in.Command.clear(); }, [](auto &) { return QString(); },
         "text of err_mod_cmd_not_set"},
        {"missing start folder", [](auto &in, auto &root) { in.cmd_dir = root + "/nowhere"; },
         [](auto &root) { return root + "/nowhere"; }, "text of err_mod_start_dir_not_found"},
        {"two addresses for a single-address module",
         [](auto &in, auto &) {
             in.ip = "127.0.0.5 nohost";
             in.can_multi = false;
         },
         [](auto &) { return QString("127.0.0.5 nohost"); }, "text of err_error_in_mod_settings"},
        {"no root certificate", [](auto &in, auto &) { in.ssl_auto_cert = true; },
         [](auto &root) { return root + "/data/ssl/root/cert.crt"; }, "text of err_failed_to_start_module"},
        {"a host name that leads out of the log folder", [](auto &in, auto &) { in.domains = Domain(".."); },
         [](auto &) { return QString(".."); }, "text of err_configuration_descr"},
        {"localhost served on another address",
         [](auto &in, auto &) {
             // An address other than the usual one for localhost, which makes serving that name a
             // configuration error whatever its letter case.
             in.ip = "127.0.1.5";
             in.domains = Domain("LocalHost");
         },
         [](auto &) { return QString("localhost"); }, "text of err_configuration_descr"},
        {"a program that does not exist", [](auto &in, auto &) { in.Command = "no-such-program-here"; },
         [](auto &) { return QString(); }, "text of err_failed_to_start_module"},
        {"the root as a folder to empty", [](auto &in, auto &root) { in.clean_directories = Folders(root); },
         [](auto &root) { return root; }, "text of err_failed_del_obj"},
        {"a top-level folder to empty",
         [](auto &in, auto &root) { in.clean_directories = Folders(root + "/logs/../data"); },
         [](auto &root) { return root + "/logs/../data"; }, "text of err_failed_del_obj"},
        {"a folder outside to empty",
         [](auto &in, auto &root) { in.clean_directories = Folders(root + "/../outside"); },
         [](auto &root) { return root + "/../outside"; }, "text of err_failed_del_obj"},
    };
    for (const FailureCase &c : cases) {
        // Called again for each row, so no error or changed input carries over from the row
        // before.
        SetUp();
        ASSERT_TRUE(Testing::WriteBytes(root + "/data/keep.txt", "x"));
        // The folder lies beside root but still inside the temporary directory, because root is a
        // subfolder of it. The test can therefore check a path outside the installation and still
        // have it removed at the end.
        ASSERT_TRUE(Testing::WriteBytes(root + "/../outside/keep.txt", "x"));
        c.change(in, root);
        RunToEnd();
        // Checked for every row, not just those that empty folders: no failing start may delete
        // these two files.
        EXPECT_TRUE(QFile::exists(root + "/data/keep.txt") && QFile::exists(root + "/../outside/keep.txt"))
            << c.name;
        EXPECT_TRUE(Failed()) << c.name;
        EXPECT_EQ(Entry()["error_object"].Val().ToString().toStdString(), c.object(root).toStdString())
            << c.name;
        EXPECT_EQ(Entry()["error_description"].Val().ToString().toStdString(), c.description) << c.name;
        EXPECT_FALSE(Entry()["error_not_defect"].Val().ToBool()) << c.name;
        EXPECT_EQ(Entry()["error_exit_code"].Val().ToInt64(), 259) << c.name;
        EXPECT_FALSE(Entry()["done"].Val().ToBool()) << c.name;
        EXPECT_EQ(Module()["handle"].Val().ToUInt64(), Platform::NoProcess) << c.name;
    }
}

// The log is opened while the host names are written: a log that fails starts nothing, also once the
// names are written after the failure.
TEST_F(LauncherStart, ALogThatCannotBeOpenedStartsNothingWhenTheNamesAreWritten)
{
    in.ip = "127.0.0.5";
    in.use_hosts = true;
    // Held here, the log cannot be opened by the start, while the process could still write to it.
    Platform::TFileLock held;
    // The lock lasts until the end of the test, so the log is still held when the waiting start is
    // resumed.
    ASSERT_EQ(held.Open(root + "/logs/demo.log", Platform::LockedOpenMode::Append).toStdString(), "");
    std::future<void> task = Launch();
    // No hosts passes run here, so the failure comes from the log while the names are still
    // pending.
    Serve([&] { return Returned(task); }, false);
    ASSERT_TRUE(Returned(task));
    ASSERT_TRUE(Failed());
    EXPECT_EQ(Entry()["error_object"].Val().ToString().toStdString(),
              (root + "/logs/demo.log").toStdString());
    EXPECT_EQ(Entry()["error_description"].Val().ToString().toStdString(), "text of err_failed_open_log");

    // Once the requests are done the waiting start has been told, and what it went on with has run.
    const auto told = [&] {
        // Looks for a request that is not done yet. An empty queue would pass this loop, so the
        // line in the hosts file is required as well.
        const TAssoc &queue = (*App)["host_queue"];
        for (const Variant &id : queue.AscKeys()) {
            if (!ChildValue(ChildOrEmpty(queue, id), "done").ToBool())
                return false;
        }
        return Testing::ReadBytes(root + "/hosts").contains("127.0.0.5 demo.local\n");
    };
    // Waits for an idle pool too, because the start could go on there after it was told about the
    // names.
    Serve([&] { return told() && Launcher::StartPool().activeThreadCount() == 0; });
    ASSERT_TRUE(told());
    // The failure was reported before the names were written. Their arrival must not bring the
    // start back to life, so there is neither a process nor a lock file.
    EXPECT_EQ(Module()["handle"].Val().ToUInt64(), Platform::NoProcess);
    EXPECT_FALSE(QFile::exists(root + "/temp/demo.lock"));
}

// A disabled module counts as done and initialised although nothing runs. use_hosts and an address
// are set on purpose, to show that no host name is queued and no log is created.
TEST_F(LauncherStart, ADisabledModuleIsOnlyInitialised)
{
    in.mod_enable = false;
    in.use_hosts = true;
    in.ip = "127.0.0.5";
    RunToEnd();
    EXPECT_FALSE(Failed());
    EXPECT_TRUE(Entry()["done"].Val().ToBool());
    EXPECT_TRUE(Module()["inited"].Val().ToBool());
    EXPECT_EQ((*App)["host_queue"].Count(), 0);
    EXPECT_EQ(Module()["handle"].Val().ToUInt64(), Platform::NoProcess);
    EXPECT_FALSE(QFile::exists(root + "/logs/demo.log"));
}

TEST_F(LauncherStart, ARestartRightAfterAStateChangePausesWithoutHoldingAThread)
{
    // Taken after SetUp moved the clock, so this change of state is fresh and the start still has
    // to wait its 3000 ms.
    const qint64 changed = Utils::OS_UnixTimeInMs();
    in.state_time = changed;
    std::future<void> task = Launch();
    Serve([&] { return Returned(task); });
    ASSERT_TRUE(Returned(task));
    // The task has returned during the pause with the module already initialised, and the process
    // is still to come.
    EXPECT_EQ(Module()["handle"].Val().ToUInt64(), Platform::NoProcess);
    EXPECT_TRUE(Module()["inited"].Val().ToBool());

    Serve([&] { return Entry()["done"].Val().ToBool() || Failed(); });
    ASSERT_TRUE(Entry()["done"].Val().ToBool()) << Entry()["error_msg"].Val().ToString().toStdString();
    // The new state_time is set when the process is started, so the distance to "changed" shows
    // that the pause was kept in full.
    EXPECT_GE(Module()["state_time"].Val().ToInt64() - changed, SettleMs);
    ASSERT_TRUE(Testing::WriteBytes(root + "/modules/caddy/release", ""));
    Serve([&] { return Module()["need_stop"].Val().ToBool(); });
    EXPECT_TRUE(Module()["need_stop"].Val().ToBool());
    // The test takes the place of the reaping pass here, so that the ended child does not stay
    // behind as a zombie.
    ProcessController::ReapModuleProcess(Module()["handle"].Val().ToUInt64());
}

TEST_F(LauncherStart, ALockFileThatCannotGoAtTheEndIsLoggedAndTheEndStillRecorded)
{
    const QString logPath = root + "/logs/general.log";
    // Opened empty, so what is found in it later comes from this start.
    ASSERT_EQ(Log::Logger.Open(logPath, Platform::LockedOpenMode::Empty), QString());
    RunToEnd();
    Serve([&] { return Entry()["done"].Val().ToBool() || Failed(); });
    ASSERT_TRUE(Entry()["done"].Val().ToBool()) << Entry()["error_msg"].Val().ToString().toStdString();

    // A folder in the lock file's place cannot be deleted.
    const QString lock = root + "/temp/demo.lock";
    // The removal is asserted because it also proves that the lock file was there. The folder then
    // takes over exactly the same path.
    ASSERT_TRUE(QFile::remove(lock));
    ASSERT_TRUE(QDir().mkpath(lock));
    ASSERT_TRUE(Testing::WriteBytes(root + "/modules/caddy/release", ""));
    Serve([&] { return Module()["need_stop"].Val().ToBool(); });
    Log::Logger.Close();
    ASSERT_TRUE(Module()["need_stop"].Val().ToBool());
    // The lock that could not be deleted is a matter for the general log only. The command, which
    // was already done, does not turn into a failure.
    EXPECT_FALSE(Failed());
    const QString general = QString::fromUtf8(Testing::ReadBytes(logPath));
    // The entry has to name the path, the message and the module with its profile. The message
    // appears as its key because SetUp gives no text for it.
    EXPECT_TRUE(general.contains(lock) && general.contains("err_failed_del_tmp_file") &&
                general.contains("demo (default)"))
        << general.toStdString();
    ProcessController::ReapModuleProcess(Module()["handle"].Val().ToUInt64());
}

// Uses a start that fails late: the empty command is reported only after the domains were walked,
// so the effects of the walk can be checked without a process.
TEST_F(LauncherStart, AServedDomainHasItsLogsHeldAndItsHostNamesQueued)
{
    in.ip = "127.0.0.5";
    in.use_hosts = true;
    in.maxfilesize = 0;
    in.Command.clear(); // ends the start after the walk
    in.domains = Domain("app.test", [](TAssoc &domain) {
        // Three kinds of alias: a plain name, a wildcard and an address. A hosts file can map only
        // the first, so the other two must not be queued.
        TAssoc &aliases = domain["host_aliases"];
        aliases.Add(0, "www.app.test");
        aliases.Add(1, "*.app.test");
        aliases.Add(2, "10.0.0.1");
    });
    // Both logs exist beforehand. The domain's own error log is expected to be deleted, while the
    // PHP log stays, as this domain has no PHP engine.
    ASSERT_TRUE(Testing::WriteBytes(root + "/logs/domains/app.test_error.log", ""));
    ASSERT_TRUE(Testing::WriteBytes(root + "/logs/domains/app.test_php_error.log", ""));
    RunToEnd();
    EXPECT_FALSE(QFile::exists(root + "/logs/domains/app.test_error.log"));
    EXPECT_TRUE(QFile::exists(root + "/logs/domains/app.test_php_error.log"));
    QStringList queued;
    TAssoc &queue = (*App)["host_queue"];
    // Read in the numeric order of the request ids, which puts the webhost before its alias.
    for (const Variant &id : queue.IntAscKeys())
        queued << queue[id]["domain"].Val().ToString() + " " + queue[id]["ip"].Val().ToString();
    EXPECT_EQ(queued, QStringList({"app.test 127.0.0.5", "www.app.test 127.0.0.5"}));
    // The address is on the record even though the start failed afterwards.
    EXPECT_TRUE(Module()["stop_ips"].IsSet("127.0.0.5"));
}

// A stand-in for the installation's batch file: it records its call and the extension file it was
// given, and leaves the two files of the certificate.
const char *const FakeGenCert = "#!/bin/bash\n"
                                "echo \"$1 $2\" >> ../calls.txt\n"
                                "cp \"$1_$2_v3.txt\" \"../ext_$2.txt\"\n"
                                "mkdir -p \"../data/ssl/$1/$2\" && touch \"../data/ssl/$1/$2/cert.crt\" "
                                "\"../data/ssl/$1/$2/cert.key\"\n";

TEST_F(LauncherStart, CertificatesAreMadeWhenMissingOrOutOfDateOnly)
{
    // The local root and the bundle are in place, so the script is called for the module and the
    // project but not to make a root.
    ASSERT_TRUE(Testing::WriteBytes(root + "/data/ssl/root/cert.crt", "ROOT\n"));
    ASSERT_TRUE(Testing::WriteBytes(root + "/data/ssl/root/cert.key", "KEY\n"));
    ASSERT_TRUE(Testing::WriteBytes(root + "/data/ssl/cacert.pem", "CA\n"));
    ASSERT_TRUE(Testing::WriteBytes(root + "/system/ssl/v3_tpl.txt", "[ext]\n"));
    ASSERT_TRUE(Testing::WriteExecutable(root + "/system/ssl/gen_cert.bat", FakeGenCert));
    // Kept as a function because SetUp resets the inputs and the second start needs exactly the
    // same ones. The module is disabled: certificates are still made, but no process has to be
    // ended.
    const auto prepare = [this] {
        in.mod_enable = false;
        in.ssl_auto_cert = true;
        in.ip = "127.0.0.5";
        in.additional_ssl_hosts = "10.0.0.9 extra.test";
        in.domains = Domain("app.test", [](TAssoc &domain) {
            domain["tls_enabled"].SetVal(true);
            // The part after the percent sign is a zone and has no place in a certificate, so the
            // address is expected as fe80::1.
            domain["bind_ip"].SetVal("fe80::1%12");
            domain["host_aliases"].Add(0, "*.app.test");
        });
    };
    prepare();

    RunToEnd();
    ASSERT_FALSE(Failed()) << Entry()["error_msg"].Val().ToString().toStdString();
    // The script runs in a folder directly under root, so ../calls.txt is this file. One line per
    // call shows how many there were and that the module comes before its domain.
    EXPECT_EQ(Testing::ReadBytes(root + "/calls.txt"), "modules demo\nprojects app.test\n");
    // One counter runs through both kinds of entry: four names take DNS.1 to DNS.4 and the
    // addresses go on with IP.5. The names are the module's, the same with .local, the profile's
    // and the extra host.
    EXPECT_EQ(Testing::ReadBytes(root + "/ext_demo.txt").toStdString(),
              "[ext]\r\nDNS.1 = demo\r\nDNS.2 = demo.local\r\nDNS.3 = default\r\n"
              "DNS.4 = extra.test\r\nIP.5 = 10.0.0.9\r\nIP.6 = 127.0.0.5\r\nIP.7 = fe80::1\r\n");
    // The project's list has its own names and both addresses, but not the additional hosts, which
    // belong to the module.
    EXPECT_EQ(Testing::ReadBytes(root + "/ext_app.test.txt").toStdString(),
              "[ext]\r\nDNS.1 = app.test\r\nDNS.2 = *.app.test\r\nIP.3 = 127.0.0.5\r\nIP.4 = fe80::1\r\n");
    EXPECT_FALSE(QFile::exists(root + "/temp/modules_demo_v3.txt"));
    const QByteArray sslDat = Testing::ReadBytes(root + "/system/ssl/ssl.dat");
    EXPECT_TRUE(sslDat.contains("[modules]") && sslDat.contains("[projects]")) << sslDat.data();

    // The files on disk survive this call, among them the certificates and ssl.dat, and that is
    // what makes the second start find nothing to do.
    SetUp(); // a second start of the same installation with nothing changed
    prepare();
    RunToEnd();
    EXPECT_FALSE(Failed());
    EXPECT_EQ(Testing::ReadBytes(root + "/calls.txt"), "modules demo\nprojects app.test\n");

    // Gives each certificate its own reason to be made again: the module's list of hosts has
    // changed, and the project's key is missing.
    in.additional_ssl_hosts = "extra.test";
    QFile::remove(root + "/data/ssl/projects/app.test/cert.key");
    RunToEnd();
    EXPECT_FALSE(Failed());
    EXPECT_EQ(Testing::ReadBytes(root + "/calls.txt"),
              "modules demo\nprojects app.test\nmodules demo\nprojects app.test\n");
    const QString key = root + "/data/ssl/modules/demo/cert.key";
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(key).constData(), &st), 0);
    // The script creates the key with touch and sets no mode, so the owner-only permissions come
    // from the start. The mask 0777 drops the file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Two lists whose names run together the same way are still two lists.
    in.additional_ssl_hosts = "a.test b";
    // With nothing between them, "a.test" and "b" would read the same as "a.testb". If the record
    // were kept that way, the second list would seem unchanged and its certificate would not be
    // made.
    RunToEnd();
    in.additional_ssl_hosts = "a.testb";
    RunToEnd();
    EXPECT_FALSE(Failed());
    // Four in all: the first start, the one with the changed list, and one for each of these two
    // lists.
    EXPECT_EQ(Testing::ReadBytes(root + "/calls.txt").count("modules demo"), 4);
}

TEST_F(LauncherStart, ACertificateScriptThatFailsIsReportedWithItsOutputAndNotRecorded)
{
    // The second script ends with code 0 but leaves only the certificate. Success is thus judged
    // by the files as well as the exit code, and the missing key becomes the reported object.
    const struct
    {
        const char *name;
        const char *script;
        const char *object; // under the root
        const char *output;
    } cases[] = {
        {"non-zero exit", "#!/bin/bash\necho 'openssl not found' >&2\nexit 1\n", "/system/ssl/gen_cert.bat",
         "Exit code 1. openssl not found"},
        {"no key written",
         "#!/bin/bash\necho 'half done'\nmkdir -p ../data/ssl/$1/$2 && touch ../data/ssl/$1/$2/cert.crt\n",
         "/data/ssl/modules/demo/cert.key", "half done"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_TRUE(Testing::WriteBytes(root + "/data/ssl/root/cert.crt", "ROOT\n"));
        ASSERT_TRUE(Testing::WriteBytes(root + "/data/ssl/root/cert.key", "KEY\n"));
        ASSERT_TRUE(Testing::WriteBytes(root + "/data/ssl/cacert.pem", "CA\n"));
        ASSERT_TRUE(Testing::WriteBytes(root + "/system/ssl/v3_tpl.txt", "[ext]\n"));
        ASSERT_TRUE(Testing::WriteExecutable(root + "/system/ssl/gen_cert.bat", c.script));
        // mod_enable keeps its true value from SetUp, so the missing process checked below is due
        // to the failure and not to a disabled module.
        in.ssl_auto_cert = true;
        in.ip = "127.0.0.5";
        RunToEnd();
        ASSERT_TRUE(Failed());
        EXPECT_EQ(Entry()["error_object"].Val().ToString(), root + c.object);
        EXPECT_TRUE(Entry()["error_msg"].Val().ToString().contains(c.output))
            << Entry()["error_msg"].Val().ToString().toStdString();
        EXPECT_EQ(Entry()["error_description"].Val().ToString(), "err_failed_gen_key_cert");
        // A failed attempt must not be recorded, or the record would claim a certificate that was
        // never completed.
        EXPECT_FALSE(Testing::ReadBytes(root + "/system/ssl/ssl.dat").contains("demo"));
        EXPECT_EQ(Module()["handle"].Val().ToUInt64(), Platform::NoProcess);
        // Neither the extension file nor the script's captured output may remain in temp after a
        // failure.
        EXPECT_EQ(QDir(root + "/temp").entryList({"*_v3.txt", "*.log"}, QDir::Files), QStringList());
    }
}

// A stand-in for the script's "root" mode that makes the named root files and says what it did.
QByteArray FakeRootScript(const char *files, const char *said, int exitCode)
{
    // Any mode but "root" exits with 3 before anything is recorded or written. An empty files text
    // makes the loop run zero times. The message is put between single quotes and so must not
    // contain one.
    return QByteArray("#!/bin/bash\n[ \"$1\" = root ] || exit 3\necho root >> ../calls.txt\n"
                      "mkdir -p ../data/ssl/root\nfor f in ") +
           files + "; do echo x > ../data/ssl/$f; done\necho '" + said + "' >&2\nexit " +
           QByteArray::number(exitCode) + "\n";
}

// Each row makes a different part of the set: all three files, none, no key, or no bundle. The
// first file found missing decides the object and the message, and the script's own output is
// added to that message.
TEST_F(LauncherStart, AMissingLocalRootIsMadeByTheScriptAndAFailureToMakeItSaysWhy)
{
    const struct
    {
        const char *name;
        const char *files; // what the script makes
        int exitCode;
        const char *object; // under the root; none when the start goes on
        const char *msgKey;
    } cases[] = {
        {"made", "root/cert.crt root/cert.key cacert.pem", 0, nullptr, nullptr},
        {"openssl missing", "", 1, "/data/ssl/root/cert.crt", "err_gencert_not_available_1"},
        {"no key", "root/cert.crt cacert.pem", 0, "/data/ssl/root/cert.key", "err_gencert_not_available_2"},
        {"no bundle", "root/cert.crt root/cert.key", 0, "/data/ssl/cacert.pem",
         "err_gencert_not_available_3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // SetUp leaves files on disk, so a root made by the previous row has to be removed, along
        // with the list of calls.
        QDir(root + "/data").removeRecursively();
        QFile::remove(root + "/calls.txt");
        TAssoc &lang = (*App)["lang"];
        const char *key = c.msgKey ? c.msgKey : "unused";
        // SetUp has already added the first of the three texts but not the other two, so the key
        // is either changed or added.
        if (lang.IsSet(key))
            lang[key].SetVal("Certificates cannot be made.");
        else
            lang.Add(key, "Certificates cannot be made.");
        ASSERT_TRUE(Testing::WriteExecutable(root + "/system/ssl/gen_cert.bat",
                                             FakeRootScript(c.files, "said by the script", c.exitCode)));
        in.ssl_auto_cert = true;
        in.mod_enable = false;
        std::future<void> task = Launch();
        Serve([&] { return Returned(task); });
        ASSERT_TRUE(Returned(task));
        // Also holds for the row that succeeds: the later call for the module's certificate leaves
        // the script with code 3 before it writes its line.
        EXPECT_EQ(Testing::ReadBytes(root + "/calls.txt"), "root\n");
        if (c.object == nullptr) {
            // Past the root, the module's own certificate is next: this script does not make it.
            EXPECT_NE(Entry()["error_object"].Val().ToString(), root + "/data/ssl/root/cert.crt");
            EXPECT_EQ(Entry()["error_description"].Val().ToString(), "err_failed_gen_key_cert");
            continue;
        }
        ASSERT_TRUE(Failed());
        EXPECT_EQ(Entry()["error_object"].Val().ToString().toStdString(), (root + c.object).toStdString());
        const QString msg = Entry()["error_msg"].Val().ToString();
        EXPECT_TRUE(msg.startsWith("Certificates cannot be made. ") && msg.contains("said by the script"))
            << msg.toStdString();
        EXPECT_EQ(Entry()["error_description"].Val().ToString(), "text of err_failed_to_start_module");
        // The exit code is mentioned only when it is not zero. The rows that end with 0 but lack a
        // file show just the script's output.
        EXPECT_EQ(msg.contains("Exit code 1."), c.exitCode != 0) << msg.toStdString();
    }
}

// The texts the installation gives for a missing root file: each a whole sentence that names its file
// and what makes it.
TEST(LocalRootTexts, EachNamesItsFileAndTheRemedy)
{
    const QString english = QString::fromUtf8(Testing::ReadBytes(qEnvironmentVariable("CORVANE_SOURCE_DIR") +
                                                                 "/installation/system/lang/English.ini"));
    const struct
    {
        const char *key;
        const char *file;
    } texts[] = {{"err_gencert_not_available_1", "data/ssl/root/cert.crt"},
                 {"err_gencert_not_available_2", "data/ssl/root/cert.key"},
                 {"err_gencert_not_available_3", "data/ssl/cacert.pem"}};
    for (const auto &t : texts) {
        // The leading line break ties the key to the start of a line, so a longer key that ends
        // the same way is not matched. The capture stops before CR or LF and works with either
        // kind of line end.
        const QRegularExpressionMatch line =
            QRegularExpression(QString("\\n%1 *= *([^\\r\\n]*)").arg(t.key)).match(english);
        ASSERT_TRUE(line.hasMatch()) << t.key;
        const QString text = line.captured(1);
        EXPECT_TRUE(text.at(0).isUpper() && text.endsWith('.')) << text.toStdString();
        EXPECT_TRUE(text.contains(t.file)) << text.toStdString();
        EXPECT_TRUE(text.contains("gen_cert.bat root")) << text.toStdString();
    }
}

// The word has to fill a whole path part, as a folder or as the program. "Vault" matches in
// another letter case and with .exe, while "novault" and "caddyfile-lint" merely contain a listed
// name and php is not listed.
TEST(NoColor, OnlyAListedProgramOrFolderAsAWholeWord)
{
    const struct
    {
        const char *line;
        bool wanted;
    } cases[] = {
        {"/srv/modules/caddy/caddy run", true},     {"\"/srv/modules/Vault/bin/vault.exe\" server", true},
        {"/srv/modules/db/bin/novault --x", false}, {"/srv/modules/tools/caddyfile-lint", false},
        {"/usr/bin/php -S 127.0.0.1:80", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Launcher::WantsNoColor(c.line), c.wanted) << c.line;
}

} // namespace
