// The reaping pass on real ended processes: exit codes, crash-loop counting, automatic restart as a
// system command, suspension, host-name removal and the commands that hold a module.

#include "core/utils_system.h"
#include "faketray.h"
#include "process/processcontroller.h"
#include "supervisorfixture.h"

using namespace Tarn;
using namespace Tarn::Testing;
using ProcessController::StopCatcher;

namespace {

class Reaping : public SupervisorTest
{
protected:
    FakeTray tray;

    void SetUp() override
    {
        SupervisorTest::SetUp();
        (*App)["settings"]["menu"]["show_tray_icon"].SetVal(true);
        TAssoc &web = AddModule("web", true);
        web["tmp_probation"].SetVal(10000);
        web["tmp_max_probation_fails"].SetVal(3);
    }

    // One run of the module that ends by itself after the given time since its last state change.
    void RunAndEnd(const QStringList &program, qint64 livedMs)
    {
        Module("web")["state_time"].SetVal(Utils::OS_UnixTimeInMs() - livedMs);
        RunModuleProcess("web", program);
        ASSERT_TRUE(ServeUntil([this] { return Module("web")["need_stop"].Val().ToBool(); }, 10000));
    }

    // The system "on" entries the pass queued.
    QList<qint64> Restarts()
    {
        QList<qint64> ids;
        for (const Variant &key : Queue().IntAscKeys()) {
            TAssoc &entry = Queue()[key];
            if (entry["command"].Val().ToString() == "on" && entry["system"].Val().ToBool()) {
                ids << key.ToInt64();
            }
        }
        return ids;
    }
};

TEST_F(Reaping, QuickEndsRestartTheModuleUntilTheLimitSuspendsIt)
{
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        Queue().Clear();
        RunAndEnd({"true"}, 2000);
        EXPECT_FALSE(StopCatcher());
        TAssoc &web = Module("web");
        EXPECT_FALSE(web["need_stop"].Val().ToBool());
        EXPECT_EQ(web["handle"].Val().ToUInt64(), Platform::NoProcess);
        EXPECT_EQ(web["probation_fails"].Val().ToInt64(), round);
        EXPECT_EQ(web["defected"].Val().ToBool(), round == 3);
        EXPECT_EQ(Restarts().size(), round < 3 ? 1 : 0);
    }
    EXPECT_EQ(tray.menusBuilt, 1);
    EXPECT_EQ(tray.popupSwitches, 1);
    const QString log = GeneralLog();
    EXPECT_EQ(log.count("<autorestart>"), 2);
    EXPECT_EQ(log.count("<mod_suspended>"), 1);
    EXPECT_TRUE(log.contains("web (default)"));
    EXPECT_TRUE(log.contains("PID "));
    EXPECT_TRUE(StopCatcher()); // nothing left to reap
}

TEST_F(Reaping, TheWindowAndTheLimitDecideTheCount)
{
    struct Case
    {
        qint64 probation;
        qint64 limit;
        qint64 lived;
        qint64 failsBefore;
        qint64 failsAfter;
        bool suspended;
    };
    const Case cases[] = {
        {10000, 3, 12000, 2, 0, false}, // lived through the window: the count starts again
        {10000, 0, 1000, 0, 1, true},   // a limit of 0 suspends at the first quick end
        {0, 3, 100, 2, 2, false},       // no window: no counting
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.probation);
        Queue().Clear();
        TAssoc &web = Module("web");
        web["tmp_probation"].SetVal(c.probation);
        web["tmp_max_probation_fails"].SetVal(c.limit);
        web["probation_fails"].SetVal(c.failsBefore);
        web["defected"].SetVal(false);
        RunAndEnd({"true"}, c.lived);
        StopCatcher();
        EXPECT_EQ(web["probation_fails"].Val().ToInt64(), c.failsAfter);
        EXPECT_EQ(web["defected"].Val().ToBool(), c.suspended);
        EXPECT_EQ(Restarts().size(), c.suspended ? 0 : 1);
    }
}

TEST_F(Reaping, DisabledModulesAndAStoppingProgramAreNotRestarted)
{
    (*App)["settings"]["general"]["use_hosts_file"].SetVal(true);
    TAssoc &web = Module("web");
    web["tmp_ip"].SetVal("127.0.1.20");
    web["stop_ips"].Add("127.0.1.20");
    web["enabled"].SetVal(false);
    RunAndEnd({"true"}, 20000);
    StopCatcher();
    EXPECT_TRUE(Restarts().isEmpty());
    // Running: the module's host names are queued for removal.
    EXPECT_EQ((*App)["host_queue"].Count(), 1);
    EXPECT_EQ(web["stop_ips"].Count(), 0);

    web["enabled"].SetVal(true);
    web["stop_ips"].Add("127.0.1.20");
    RunState = ExitRequested;
    RunAndEnd({"true"}, 20000);
    StopCatcher();
    EXPECT_TRUE(Restarts().isEmpty());
    EXPECT_EQ(web["stop_ips"].Count(), 1); // the whole block goes at shutdown
    EXPECT_FALSE(GeneralLog().contains("<err_mod_terminated>"));
}

TEST_F(Reaping, AnOffThatHoldsTheModuleGetsTheExitCode)
{
    const qint64 off = QueueCommand("web", "off");
    Module("web")["in_use"].SetVal(off);
    RunAndEnd({"sh", "-c", "exit 5"}, 1000);
    StopCatcher();
    EXPECT_EQ(Entry(off)["error_exit_code"].Val().ToUInt64(), 5u);
    EXPECT_EQ(Module("web")["handle"].Val().ToUInt64(), Platform::NoProcess);
    EXPECT_EQ(Module("web")["probation_fails"].Val().ToInt64(), 0);
    EXPECT_TRUE(Restarts().isEmpty());
    EXPECT_FALSE(GeneralLog().contains("<err_mod_terminated>"));
}

TEST_F(Reaping, AnEndDuringTheStartThatHoldsTheModuleWaitsForItsFinish)
{
    const qint64 on = QueueCommand("web", "on");
    Module("web")["in_use"].SetVal(on);
    RunAndEnd({"true"}, 1000);
    EXPECT_FALSE(StopCatcher());
    EXPECT_TRUE(Module("web")["need_stop"].Val().ToBool());
    EXPECT_NE(Module("web")["handle"].Val().ToUInt64(), Platform::NoProcess);

    Module("web")["in_use"].SetVal(0);
    EXPECT_FALSE(StopCatcher());
    EXPECT_EQ(Module("web")["handle"].Val().ToUInt64(), Platform::NoProcess);
    EXPECT_EQ(Module("web")["probation_fails"].Val().ToInt64(), 1);
}

} // namespace
