// The reaping pass on real ended processes: exit codes, crash-loop counting, automatic restart as a
// system command, suspension, host-name removal and the commands that hold a module.

#include "core/clock.h"
#include "core/utils_system.h"
#include "faketray.h"
#include "process/lastoutput.h"
#include "process/processcontroller.h"
#include "supervisorfixture.h"

#include <QFileInfo>
#include <QTemporaryDir>

using namespace Tarn;
using namespace Tarn::Testing;
using ProcessController::StopCatcher;

namespace {

// Each test ends a real process, waits for need_stop on the module entry, then calls StopCatcher
// once and reads what the pass left in the module entry, the command queue, the tray and the log.
// The order matters: before need_stop is set the pass has no end to handle. The module "web" is
// shared by all rounds of a test, so its failure count carries over unless a test sets it back.
class Reaping : public SupervisorTest
{
protected:
    // Counts menu builds and popup switches, so a test can tell how often a pass touched the tray.
    FakeTray tray;

    void SetUp() override
    {
        // The base set-up has to run first, since the settings and the module below are written
        // into what it prepares.
        SupervisorTest::SetUp();
        (*App)["settings"]["menu"]["show_tray_icon"].SetVal(true);
        TAssoc &web = AddModule("web", true);
        // With a window of 10000 ms and a limit of 3, an end after 2000 ms counts as quick and the
        // third such end suspends the module. An end after 20000 ms is outside the window.
        web["tmp_probation"].SetVal(10000);
        web["tmp_max_probation_fails"].SetVal(3);
    }

    // One run of the module that ends by itself after the given time since its last state change.
    void RunAndEnd(const QStringList &program, qint64 livedMs)
    {
        // The lifetime is made up: the state time is stamped with the present, then the clock is
        // moved on before the program starts. A program that ends at once therefore looks at least
        // livedMs old. The stamp is renewed on each call because the clock's advances add up.
        Module("web")["state_time"].SetVal(Utils::OS_UnixTimeInMs());
        Clock::Advance(livedMs);
        RunModuleProcess("web", program);
        // The end is noticed only while events are served, hence the wait. A failed assertion here
        // returns from this helper alone, and the calling test goes on.
        ASSERT_TRUE(ServeUntil([this] { return Module("web")["need_stop"].Val().ToBool(); }, 10000));
    }

    // The system "on" entries the pass queued.
    QList<qint64> Restarts()
    {
        QList<qint64> ids;
        // Both conditions are needed: an "off" entry, or an "on" that lacks the system flag, must
        // not pass for an automatic restart. The ids come out in ascending order.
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
    // The failure count is deliberately not reset between rounds: it goes 1, 2, 3, and reaching
    // the limit of 3 sets "defected" in the last round.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // Drops the restart queued by the round before, which would otherwise be counted again.
        Queue().Clear();
        RunAndEnd({"true"}, 2000);
        // False means that the pass still met an ended module; the call at the end of the test
        // shows the true of an idle pass.
        EXPECT_FALSE(StopCatcher());
        TAssoc &web = Module("web");
        EXPECT_FALSE(web["need_stop"].Val().ToBool());
        EXPECT_EQ(web["handle"].Val().ToUInt64(), Platform::NoProcess);
        EXPECT_EQ(web["probation_fails"].Val().ToInt64(), round);
        EXPECT_EQ(web["defected"].Val().ToBool(), round == 3);
        EXPECT_EQ(Restarts().size(), round < 3 ? 1 : 0);
    }
    // These are totals over the three rounds: two restarts and one suspension together cost one
    // menu build and one popup switch.
    EXPECT_EQ(tray.menusBuilt, 1);
    EXPECT_EQ(tray.popupSwitches, 1);
    const QString log = GeneralLog();
    EXPECT_EQ(log.count("<autorestart>"), 2);
    EXPECT_EQ(log.count("<mod_suspended>"), 1);
    EXPECT_TRUE(log.contains("web (default)"));
    EXPECT_TRUE(log.contains("PID "));
    EXPECT_TRUE(StopCatcher()); // nothing left to reap
}

TEST_F(Reaping, AFailedEndIsReportedWithWhatTheModuleWroteLastAndWhere)
{
    const QString log = root_dir + "/logs/web.log";
    ASSERT_TRUE(WriteBytes(log, "said by the run before\n"));
    // Marks where this run's output starts. The earlier line takes 23 bytes, so reading begins at
    // offset 23 and leaves it out.
    Module("web")["log_start"].SetVal(QFileInfo(log).size());
    // With a limit of 2, the first failing round below still restarts and the second suspends.
    Module("web")["tmp_max_probation_fails"].SetVal(2);
    // The argument after the script becomes $0 in "sh -c", so the path reaches the script without
    // being quoted into it. Each run appends seven lines and exits with 1; the report is expected
    // to hold the last five.
    const QStringList failing = {"sh", "-c",
                                 "for i in 1 2 3 4 5 6; do echo line $i; done >> \"$0\"; "
                                 "echo 'bind() failed (98: Address already in use)' >> \"$0\"; exit 1",
                                 log};
    // The rounds build on each other. The first lives 20000 ms, past the window, and leaves the
    // count at 0; the next two live 1000 ms and bring it to 1 and then 2, the limit.
    struct Round
    {
        QStringList program;
        qint64 livedMs;
        const char *description; // the report's message, up to its cause
        bool cause;
    } rounds[] = {
        {{"true"}, 20000, "<autorestart>", false}, // ended well: no cause to tell
        {failing, 1000, "<autorestart>. <mod_last_output> ", true},
        {failing, 1000, "<mod_suspended>. <mod_last_output> ", true},
    };
    for (const Round &round : rounds) {
        SCOPED_TRACE(round.description);
        // Remembers the log's length so that only the text added by this round is examined.
        const qsizetype before = GeneralLog().size();
        RunAndEnd(round.program, round.livedMs);
        EXPECT_FALSE(StopCatcher());
        const QString report = GeneralLog().mid(before);
        // Takes what follows the first message label, then cuts at the first line end, leaving the
        // message line alone.
        const QString message = report.section("<message>: ", 1).section("\r\n", 0, 0);
        EXPECT_TRUE(message.startsWith(round.description)) << report.toStdString();
        if (!round.cause) {
            // Full equality, where the other rounds compare only the start: nothing may follow the
            // description after an exit code of 0.
            EXPECT_EQ(message, round.description);
            continue;
        }
        EXPECT_TRUE(message.endsWith(log + ": line 3 | line 4 | line 5 | line 6 | bind() failed (98: Address "
                                           "already in use)"))
            << message.toStdString();
        EXPECT_FALSE(message.contains("before")) << "only this run's output";
        // Both failing rounds write the same lines, so the start is moved past them for the next
        // run.
        Module("web")["log_start"].SetVal(QFileInfo(log).size());
    }

    // A limit of one: the first quick end suspends, and the report says it was one.
    Module("web")["defected"].SetVal(false);
    // The loop left the module suspended with two failures; both values go back so that the next
    // end is the first one counted.
    Module("web")["probation_fails"].SetVal(0);
    Module("web")["tmp_max_probation_fails"].SetVal(1);
    RunAndEnd(failing, 1000);
    EXPECT_FALSE(StopCatcher());
    EXPECT_TRUE(GeneralLog().contains("<message>: <mod_suspended_once>. <mod_last_output> " + log + ": line"))
        << GeneralLog().toStdString();
}

TEST(LastOutput, TheLastLinesOfThisRunBounded)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("m.log");
    const QByteArray earlier = "earlier run\n";
    // Two such lines overrun the byte bound. For an even bound the file is 18 bytes longer than
    // it, so reading starts 6 bytes into the first long line, after the 12 bytes of the earlier
    // run. That part line is dropped, and the second long line is shortened.
    const QByteArray longLine(ProcessController::LastOutputBytes / 2, 'x');
    const struct
    {
        const char *name;
        QByteArray written; // after the earlier run's line
        // An offset past the end means the log was replaced: 1000 against a file of 14 bytes makes
        // the whole file count as this run's.
        qint64 from;
        QString expected;
    } cases[] = {
        {"nothing written", "", earlier.size(), ""},
        {"blank lines only", "\n  \n", earlier.size(), ""},
        {"few lines", "a\r\n\nb\n", earlier.size(), "a | b"},
        {"log started afresh", "c\n", 1000, "earlier run | c"},
        {"long lines cut, and the part line at the cut dropped", longLine + '\n' + longLine + "\nend\n", 0,
         QString(ProcessController::LastOutputLineChars, 'x') + "... | end"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteBytes(log, earlier + c.written));
        EXPECT_EQ(ProcessController::LastOutput(log, c.from).toStdString(), c.expected.toStdString());
    }
    // A log that does not exist gives an empty text, not an error.
    EXPECT_EQ(ProcessController::LastOutput(dir.filePath("missing.log"), 0), "");
}

TEST_F(Reaping, TheWindowAndTheLimitDecideTheCount)
{
    // One end of the module: the window and lifetime in milliseconds, the limit, and the failure
    // count before and after the pass.
    struct Case
    {
        qint64 probation;
        qint64 limit;
        qint64 lived;
        qint64 failsBefore;
        qint64 failsAfter;
        bool suspended;
    };
    // The first and last rows start with 2 failures under a limit of 3, so one end wrongly counted
    // would suspend the module and show up in both expectations.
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
        // Suspension and restart exclude each other: a pass that suspends queues no "on", and one
        // that does not queues exactly one.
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
    // 20000 ms lies outside the window, so crash counting cannot be what holds the restart back.
    RunAndEnd({"true"}, 20000);
    StopCatcher();
    EXPECT_TRUE(Restarts().isEmpty());
    // Running: the module's host names are queued for removal.
    EXPECT_EQ((*App)["host_queue"].Count(), 1);
    EXPECT_EQ(web["stop_ips"].Count(), 0);

    // Enabled again, so that only the requested exit can prevent the restart in this half.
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
    // in_use holds the id of the command that has the module, which is how the pass finds the
    // entry to write the exit code to.
    Module("web")["in_use"].SetVal(off);
    RunAndEnd({"sh", "-c", "exit 5"}, 1000);
    StopCatcher();
    EXPECT_EQ(Entry(off)["error_exit_code"].Val().ToUInt64(), 5u);
    EXPECT_EQ(Module("web")["handle"].Val().ToUInt64(), Platform::NoProcess);
    // The end came after 1000 ms, well inside the window, yet an end under an "off" is expected
    // and not counted.
    EXPECT_EQ(Module("web")["probation_fails"].Val().ToInt64(), 0);
    EXPECT_TRUE(Restarts().isEmpty());
    EXPECT_FALSE(GeneralLog().contains("<err_mod_terminated>"));
}

TEST_F(Reaping, AnEndDuringTheStartThatHoldsTheModuleWaitsForItsFinish)
{
    const qint64 on = QueueCommand("web", "on");
    Module("web")["in_use"].SetVal(on);
    RunAndEnd({"true"}, 1000);
    // False although nothing was reaped: an ended module that must wait still counts as work left.
    EXPECT_FALSE(StopCatcher());
    EXPECT_TRUE(Module("web")["need_stop"].Val().ToBool());
    EXPECT_NE(Module("web")["handle"].Val().ToUInt64(), Platform::NoProcess);

    // Releasing the module is enough. need_stop and the handle were kept, so the next pass handles
    // the same end without a new process.
    Module("web")["in_use"].SetVal(0);
    EXPECT_FALSE(StopCatcher());
    EXPECT_EQ(Module("web")["handle"].Val().ToUInt64(), Platform::NoProcess);
    EXPECT_EQ(Module("web")["probation_fails"].Val().ToInt64(), 1);
}

} // namespace
