// The stop step and the stop task on real module processes: SIGINT to the module's group within its
// time limit, the tree kill after it or at once for a fast stop, the user state of user "off"
// commands, refusals, and the exit path that stops every module in parallel.

#include "core/meminifile.h"
#include "process/proctree.h"
#include "process/stopper.h"
#include "supervisorfixture.h"

using namespace Tarn;
using namespace Tarn::Testing;
using ProcessController::Scheduler;

namespace {

class StopModule : public SupervisorTest
{
protected:
    TAssoc &AddRunningModule(const QString &name, const QByteArray &script, qint64 maxShutdownMs)
    {
        TAssoc &module = AddModule(name, true);
        module["profiles"].Add("default").Add("max_shutdown_time", maxShutdownMs);
        RunScript(name, script);
        return module;
    }

    QString UserState(const QString &module)
    {
        return TMemIniFile(root_dir + "/config/" + module + "/module.ini").ReadString("main", "enabled", "-");
    }

    bool Stopped(qint64 id, qint64 timeoutMs = 20000)
    {
        return PassUntil([&] { return Finished(id); }, timeoutMs);
    }
};

// The first child of a process, as /proc lists it.
quint32 FirstChild(quint32 pid)
{
    const QString children = ReadText(QStringLiteral("/proc/%1/task/%1/children").arg(pid)).trimmed();
    return children.section(u' ', 0, 0).toUInt();
}

TEST_F(StopModule, AUserOffStopsARunningModuleGracefullyAndDisablesIt)
{
    AddRunningModule("web", GracefulScript, 30000);
    const qint64 off = QueueCommand("web", "off");
    ASSERT_TRUE(Stopped(off)) << GeneralLog().toStdString();
    EXPECT_FALSE(Entry(off)["error"].Val().ToBool());
    EXPECT_EQ(Entry(off)["result"].Val().ToString(), "web (default): <mod_successfully_stopped>");
    EXPECT_EQ(Entry(off)["error_exit_code"].Val().ToUInt64(), 3u); // the script's own answer to SIGINT
    EXPECT_FALSE(Module("web")["enabled"].Val().ToBool());
    EXPECT_EQ(UserState("web"), "0");
    EXPECT_FALSE(GeneralLog().contains("<err_mod_does_not_respond>"));
    EXPECT_TRUE(Queue().Count() == 1); // no automatic restart
}

TEST_F(StopModule, AModuleThatIgnoresCtrlCLosesItsTreeAfterTheTimeLimit)
{
    AddRunningModule("web", StubbornScript, 1000);
    const quint32 shell = quint32(Module("web")["handle"].Val().ToUInt64());
    ASSERT_TRUE(ServeUntil([&] { return FirstChild(shell) != 0; }, 30000));
    const std::optional<Stopper::TProcessRef> child = Stopper::IdentifyProcess(FirstChild(shell));
    ASSERT_TRUE(child.has_value());

    const qint64 off = QueueCommand("web", "off", true);
    ASSERT_TRUE(Stopped(off)) << GeneralLog().toStdString();
    EXPECT_FALSE(Entry(off)["error"].Val().ToBool());
    EXPECT_TRUE(GeneralLog().contains("web: <err_mod_does_not_respond>"));
    // Killed; a loaded machine may take a moment to end it.
    EXPECT_TRUE(ServeUntil([&] { return Ended(*child); }, 30000));
    EXPECT_TRUE(Module("web")["enabled"].Val().ToBool()); // a system "off" keeps the user state
    EXPECT_EQ(UserState("web"), "-");
}

TEST_F(StopModule, AFastStopKillsAtOnceAndByImageName)
{
    TAssoc &web = AddRunningModule("web", StubbornScript, 0);
    web["fast_stop"].SetVal(true);
    web["kill_names"].SetVal("no-such-image  other-image");
    const qint64 off = QueueCommand("web", "off", true);
    ASSERT_TRUE(Stopped(off, 10000)) << GeneralLog().toStdString();
    EXPECT_FALSE(Entry(off)["error"].Val().ToBool());
    EXPECT_FALSE(GeneralLog().contains("<err_mod_does_not_respond>"));
}

TEST_F(StopModule, OffsWithoutAProcess)
{
    AddModule("on", true);
    AddModule("off", false);
    const qint64 enabled = QueueCommand("on", "off");
    const qint64 disabled = QueueCommand("off", "off");
    Scheduler();
    Scheduler();
    EXPECT_FALSE(Entry(enabled)["error"].Val().ToBool());
    EXPECT_EQ(Entry(enabled)["result"].Val().ToString(), "on (default): <mod_successfully_stopped>");
    EXPECT_EQ(UserState("on"), "0");
    EXPECT_EQ(Entry(disabled)["error_msg"].Val().ToString(), "<shutdown_not_possible>");
    EXPECT_TRUE(Entry(disabled)["error_not_defect"].Val().ToBool());
    EXPECT_FALSE(Module("off")["defected"].Val().ToBool());

    RunState = ExitRequested;
    AddModule("late", true);
    const qint64 late = QueueCommand("late", "off", true); // system: still runs
    const qint64 user = API::CMDAdd({.ModuleName = "late", .Command = "off"});
    EXPECT_EQ(user, 0); // the queue takes no user command once the program stops
    Scheduler();
    Scheduler();
    EXPECT_TRUE(Finished(late));
}

TEST_F(StopModule, AUserStateThatCannotBeChangedFailsTheOff)
{
    AddModule("web", true);
    QDir().mkpath(root_dir + "/config/web/module.ini"); // a folder where the file should be
    const qint64 off = QueueCommand("web", "off");
    Scheduler();
    Scheduler();
    EXPECT_TRUE(Finished(off));
    EXPECT_EQ(Entry(off)["error_description"].Val().ToString(), "<err_failed_make_changes>");
    EXPECT_FALSE(Entry(off)["error_not_defect"].Val().ToBool());
    EXPECT_TRUE(Module("web")["enabled"].Val().ToBool());
    EXPECT_TRUE(Module("web")["defected"].Val().ToBool());
}

TEST_F(StopModule, TheExitPathStopsEveryModuleInParallelAndThenIsReady)
{
    AddRunningModule("a", GracefulScript, 30000);
    AddRunningModule("b", GracefulScript, 30000);
    AddRunningModule("c", StubbornScript, 1000);
    RunState = ExitRequested;
    Scheduler();
    EXPECT_EQ(Queue().Count(), 3); // one system "off" per module with a process, queued in one pass
    EXPECT_TRUE(ready_to_stop);
    EXPECT_FALSE(ready_to_exit);
    ASSERT_TRUE(PassUntil([] { return bool(ready_to_exit); }, 20000)) << GeneralLog().toStdString();
    EXPECT_EQ(Queue().Count(), 3); // no second round of "off" commands
    for (const char *name : {"a", "b", "c"}) {
        EXPECT_EQ(Module(name)["handle"].Val().ToUInt64(), Platform::NoProcess) << name;
        EXPECT_TRUE(Module(name)["enabled"].Val().ToBool()) << name;
    }
}

// A job of a non-interactive shell ignores SIGINT and outlives it; one that started a session of its
// own and whose parent ended has left the tree altogether.
TEST_F(StopModule, AStopLeavesNoBackgroundJobOfTheModulesShellNorADaemonItStarted)
{
    AddRunningModule("web",
                     "trap 'exit 3' INT\n"
                     "sleep 1000 & echo $! > \"$0.jobs\"\n"
                     "( setsid sleep 1000 & echo $! >> \"$0.jobs\" )\n"
                     ": > \"$0.ready\"\nwhile true; do sleep 0.05; done\n",
                     30000);
    const QString jobsFile = root_dir + "/web.sh.jobs";
    QList<Stopper::TProcessRef> jobs;
    ASSERT_TRUE(ServeUntil(
        [&] {
            jobs.clear();
            for (const QString &pid : ReadText(jobsFile).split(u'\n', Qt::SkipEmptyParts)) {
                if (const std::optional<Stopper::TProcessRef> job = Stopper::IdentifyProcess(pid.toUInt())) {
                    jobs.append(*job);
                }
            }
            return jobs.size() == 2;
        },
        5000))
        << ReadText(jobsFile).toStdString();
    const qint64 off = QueueCommand("web", "off", true);
    ASSERT_TRUE(Stopped(off)) << GeneralLog().toStdString();
    EXPECT_FALSE(Entry(off)["error"].Val().ToBool());
    for (const Stopper::TProcessRef &job : jobs) {
        EXPECT_TRUE(ServeUntil([&] { return Ended(job); }, 30000)) << job.Pid;
    }
}

TEST_F(StopModule, AnExitIsBoundedWhenTheProfileSetsNoTimeLimit)
{
    AddRunningModule("web", StubbornScript, 0);
    const quint32 shell = quint32(Module("web")["handle"].Val().ToUInt64());
    ASSERT_TRUE(ServeUntil([&] { return FirstChild(shell) != 0; }, 30000));
    const std::optional<Stopper::TProcessRef> child = Stopper::IdentifyProcess(FirstChild(shell));
    ASSERT_TRUE(child.has_value());
    RunState = ExitRequested;
    ASSERT_TRUE(PassUntil([] { return bool(ready_to_exit); }, Stopper::ExitStopLimitMs + 20000))
        << GeneralLog().toStdString();
    EXPECT_TRUE(GeneralLog().contains("web: <err_mod_does_not_respond>"));
    // Killed; a loaded machine may take a moment to end it.
    EXPECT_TRUE(ServeUntil([&] { return Ended(*child); }, 30000));
}

TEST_F(StopModule, ASecondRequestToEndKillsAtOnce)
{
    AddRunningModule("web", StubbornScript, 600000);
    const quint32 shell = quint32(Module("web")["handle"].Val().ToUInt64());
    ASSERT_TRUE(ServeUntil([&] { return FirstChild(shell) != 0; }, 30000));
    const std::optional<Stopper::TProcessRef> child = Stopper::IdentifyProcess(FirstChild(shell));
    ASSERT_TRUE(child.has_value());
    RunState = ExitRequested;
    Scheduler();
    Stopper::HurryExit();
    // Far less than the profile's ten minutes or the exit's own limit.
    ASSERT_TRUE(PassUntil([] { return bool(ready_to_exit); }, Stopper::ExitStopLimitMs - 2000))
        << GeneralLog().toStdString();
    EXPECT_TRUE(ServeUntil([&] { return Ended(*child); }, 30000));
}

TEST_F(StopModule, APidThatTheModuleNoLongerHoldsIsNeverSignalled)
{
    // The module's process was reaped before the task began; its old pid now names someone else.
    AddModule("web", true)["fast_stop"].SetVal(true);
    AddRunningModule("other", StubbornScript, 0);
    const quint64 reused = Module("other")["handle"].Val().ToUInt64();
    const auto bystander = Stopper::IdentifyProcess(quint32(reused));
    ASSERT_TRUE(bystander.has_value());
    const qint64 off = QueueCommand("web", "off", true);
    Module("web")["in_use"].SetVal(off);

    std::atomic<bool> ended{false};
    QThreadPool::globalInstance()->start(
        [task = Stopper::Stop(
             {.ModuleName = "web", .handle = reused, .CmdNum = off, .maxtime = 1, .fast_stop = true}),
         &ended] {
            task();
            ended = true;
        });
    ASSERT_TRUE(ServeUntil([&] { return ended.load(); }, 10000));
    EXPECT_TRUE(Entry(off)["done"].Val().ToBool());
    EXPECT_FALSE(Ended(*bystander));
}

} // namespace
