// The command pass: the busy rule, finishing and clean-up of entries, the tray while commands run, and
// the shutdown sequence on the exit path.

#include "core/utils_system.h"
#include "faketray.h"
#include "supervisorfixture.h"

using namespace Tarn;
using namespace Tarn::Testing;
using ProcessController::Scheduler;

namespace {

using CommandPass = SupervisorTest;

TEST_F(CommandPass, ExitWithoutRunningModulesIsReadyAtOnce)
{
    AddModule("web", true);
    AddModule("db", false);
    RunState = ExitRequested;
    Scheduler();
    EXPECT_TRUE(ready_to_stop);
    EXPECT_TRUE(ready_to_exit);
    EXPECT_EQ(Queue().Count(), 0); // no "off" for modules without a process
}

TEST_F(CommandPass, ExitWaitsForACommandInProgress)
{
    AddModule("web", true);
    Module("web")["in_use"].SetVal(7);
    RunState = RestartRequested;
    Scheduler();
    EXPECT_TRUE(ready_to_stop);
    EXPECT_FALSE(ready_to_exit);
}

TEST_F(CommandPass, UnknownModuleIsFinishedInTheSamePassAndKeepsThePassIdle)
{
    FakeTray tray;
    tray.animating = true;
    (*App)["settings"]["menu"]["show_tray_icon"].SetVal(true);
    const qint64 id = QueueCommand("nosuch", "on");
    Scheduler();
    EXPECT_TRUE(Finished(id));
    EXPECT_TRUE(Entry(id)["error"].Val().ToBool());
    EXPECT_EQ(Entry(id)["error_msg"].Val().ToString(), "<unknown_module>");
    EXPECT_EQ(Entry(id)["error_description"].Val().ToString(), "<command_execution_canceled>");
    EXPECT_TRUE(GeneralLog().contains("nosuch"));
    // Nothing pending: the menu is rebuilt and the animation stops.
    EXPECT_EQ(tray.menusBuilt, 1);
    EXPECT_FALSE(tray.animating);
}

TEST_F(CommandPass, TrayAnimatesWhileCommandsArePendingAndKeepsAnimatingOnceExitIsAsked)
{
    FakeTray tray;
    (*App)["settings"]["menu"]["show_tray_icon"].SetVal(true);
    AddModule("web", true);
    const qint64 id = QueueCommand("web", "off", true);
    Scheduler(); // no process: done at once
    EXPECT_EQ(tray.emptyMenusShown, 1);
    EXPECT_TRUE(tray.animating);
    Scheduler(); // finished
    EXPECT_TRUE(Finished(id));
    EXPECT_EQ(tray.menusBuilt, 0);
    Scheduler(); // idle
    EXPECT_EQ(tray.menusBuilt, 1);
    EXPECT_FALSE(tray.animating);

    tray.animating = true;
    RunState = ExitRequested;
    Scheduler();
    EXPECT_EQ(tray.menusBuilt, 1);
    EXPECT_TRUE(tray.animating);
}

TEST_F(CommandPass, FinishedEntriesGoOnlyWhenMoreThanTheirLifetimeHasPassed)
{
    AddModule("web", true);
    const qint64 now = Utils::OS_UnixTimeInMs();
    const qint64 kept = QueueCommand("web", "off");
    const qint64 removed = QueueCommand("web", "off");
    Entry(kept)["delete"].SetVal(true);
    Entry(kept)["ctime"].SetVal(now - 150000 + 5000);
    Entry(removed)["delete"].SetVal(true);
    Entry(removed)["ctime"].SetVal(now - 150001);
    Scheduler();
    EXPECT_TRUE(Queue().IsSet(kept));
    EXPECT_FALSE(Queue().IsSet(removed));
}

TEST_F(CommandPass, TheRunningTickPassesOverFinishedEntriesUntilOneMayLeaveOrOneIsAdded)
{
    constexpr qint64 LifetimeMs = 150000;
    const auto leavesIn = [&](qint64 id, qint64 ms) {
        Entry(id)["ctime"].SetVal(Utils::OS_UnixTimeInMs() - LifetimeMs + ms);
    };
    const auto tick = [] {
        ProcessController::SchedulerInSlices();
        QCoreApplication::processEvents();
    };
    AddModule("web", true);
    const qint64 first = QueueCommand("web", "off", true);
    Scheduler(); // no process: done at once
    Scheduler(); // finished
    ASSERT_TRUE(Finished(first));

    // The pass that finds only finished entries learns when the first may leave; until then the
    // running tick steps through none, so an entry made older meanwhile stays.
    leavesIn(first, 60000);
    tick();
    leavesIn(first, -1000);
    tick();
    EXPECT_TRUE(Queue().IsSet(first));
    Scheduler(); // a whole pass always looks
    EXPECT_FALSE(Queue().IsSet(first));

    // A new entry is stepped by the next tick; once finished, it leaves when its time has come.
    const qint64 second = QueueCommand("web", "off", true);
    tick();
    tick();
    ASSERT_TRUE(Finished(second));
    leavesIn(second, 1000);
    EXPECT_TRUE(ServeUntil(
        [&] {
            tick();
            return !Queue().IsSet(second);
        },
        20000));
}

TEST_F(CommandPass, ACommandOfABusyModuleWaitsWhileOtherModulesGoOn)
{
    AddModule("web", true);
    AddModule("db", true);
    const qint64 first = QueueCommand("web", "off", true);
    const qint64 second = QueueCommand("web", "off", true);
    const qint64 other = QueueCommand("db", "off", true);
    Module("web")["in_use"].SetVal(99);
    Scheduler();
    EXPECT_FALSE(Entry(first)["done"].Val().ToBool());
    EXPECT_FALSE(Entry(second)["done"].Val().ToBool());
    EXPECT_TRUE(Entry(other)["done"].Val().ToBool());

    // Once free, the first finishes and the second starts within one pass.
    Module("web")["in_use"].SetVal(0);
    Scheduler();
    Scheduler();
    EXPECT_TRUE(Finished(first));
    EXPECT_TRUE(Entry(second)["done"].Val().ToBool());
    EXPECT_EQ(Module("web")["in_use"].Val().ToInt64(), second);
}

TEST_F(CommandPass, AStepThatFailsHalfWayIsFinishedWithItsErrorAndFreesTheModule)
{
    AddModule("web", true).Remove("kill_names");                   // a record the strict tree refuses to read
    Module("web")["handle"].SetVal(Variant(quint64(4194304 + 1))); // above every pid: never signalled
    const qint64 id = QueueCommand("web", "off", true);
    Scheduler();
    EXPECT_TRUE(Entry(id)["error"].Val().ToBool());
    Scheduler();
    EXPECT_TRUE(Finished(id));
    EXPECT_EQ(Module("web")["in_use"].Val().ToInt64(), 0);
    EXPECT_TRUE(Module("web")["defected"].Val().ToBool());
    EXPECT_TRUE(GeneralLog().contains("kill_names"));
    Module("web")["handle"].SetVal(Variant(Platform::NoProcess));
}

} // namespace
