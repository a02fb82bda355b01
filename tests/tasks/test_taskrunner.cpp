// The task runner with a scheduler whose clock the tests set: registration and its lines, runs with
// their statistics, run limits, rejected plans, failed starts and firings that must change nothing.

#include "appscope.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "files.h"
#include "platform/process.h"
#include "projects/tasksfile.h"
#include "tasks/cron.h"
#include "tasks/tasks.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace Tarn {
namespace {

// Bounds each wait in ServeUntil; a condition that comes true sooner ends the wait early.
constexpr int WaitLimitMs = 30000;
const QString NoProcessText = QString::number(Platform::NoProcess);

// Gives each test a fresh folder, application data, logs and scheduler. Time stands still until
// SetNow or FireAt moves fNow, which the scheduler reads through its clock function, and FireAt
// triggers a firing by calling the timer handler by hand. Runs go on in pool threads meanwhile, so
// a test must call WaitForRunsOver before it checks what a finished run left behind.
class TaskRunner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fTemp.isValid());
        Root = fTemp.path();
        Project = Root + "/home/site";
        ASSERT_TRUE(QDir().mkpath(Root + "/logs"));
        ASSERT_TRUE(QDir().mkpath(Project));

        app.emplace();
        App->Add("lang");
        (*App)["settings"]["general"].Add("task_scheduler", true);
        // The children's whole environment: nothing of the test's own reaches them.
        (*App)["environment_init_proc"].SetVal(QStringLiteral("PATH=/usr/bin:/bin") + QChar(0) +
                                               QStringLiteral("LC_ALL=C") + QChar(0) + QChar(0));
        TAssoc &lang = (*App)["lang"];
        // These texts end up in the log lines the tests compare: "Task" and "next run" give [aa]
        // Task "x9" next run: 2027-01-05 12:00:00. A text changed here must be changed in the
        // expected lines too.
        for (const auto &[key, text] : std::initializer_list<std::pair<const char *, const char *>>{
                 {"task", "Task"},
                 {"task_last_date", "last run"},
                 {"task_next_date", "next run"},
                 {"err_task_start_failed", "The task failed to start"},
                 {"err_task_invalid_plan", "Invalid task plan"},
                 {"err_mod_start_dir_not_found", "Start directory not found"}}) {
            lang.Add(key, text);
        }
        ASSERT_EQ(Log::Logger.Open(Root + "/logs/general.log", Platform::LockedOpenMode::Empty), "");
        ASSERT_EQ(Log::SchedulerLogger.Open(Root + "/logs/scheduler.log", Platform::LockedOpenMode::Empty),
                  "");

        // fNow is set before the scheduler exists, so its clock function never answers with the
        // initial 0. The function reads fNow anew at each call, which is how a later SetNow
        // reaches the scheduler.
        SetNow("2027-01-05 10:30:00.000");
        Tasks::ChronScheduler = new Cron::TCron([this] { return fNow; });
        Started = true;
    }

    void TearDown() override
    {
        // Runs still in the pool write to the task records and the log, so they must end before
        // the logs are closed and the application data are dropped.
        WaitForRunsOver();
        delete Tasks::ChronScheduler;
        Tasks::ChronScheduler = nullptr;
        Log::Logger.Close();
        Log::SchedulerLogger.Close();
        app.reset();
    }

    // A local wall-clock time "yyyy-MM-dd HH:mm:ss.zzz".
    void SetNow(const char *local)
    {
        // The format includes the milliseconds, so a text without them does not parse.
        fNow = QDateTime::fromString(QString::fromLatin1(local), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                   .toMSecsSinceEpoch();
    }
    void FireAt(const char *local)
    {
        SetNow(local);
        // The handler runs within this call, so the run count and the next time can be checked
        // right after it; the process itself is started from a pool thread.
        Tasks::ChronScheduler->TimerTimer();
    }

    TAssoc &AddDomain(const QString &key, bool enabled = true)
    {
        TAssoc &domain = (*App)["domains"].Add(key);
        domain.Add("defected", false);
        domain.Add("project_enabled", enabled);
        return domain;
    }

    // A record as the task file reader makes it, in the project folder.
    TAssoc &AddTask(const QString &domain, const QString &name, const QString &plan, int maxRuns = 0,
                    const QString &command = "true", bool enabled = true)
    {
        if (!(*App)["domains"].IsSet(domain)) {
            AddDomain(domain);
        }
        // The record's key is the domain and the name joined by " - ", as in "aa - x9", which Task
        // and Field expect.
        return Projects::AddTaskRecord((*App)["tasks"],
                                       {domain, name, plan, maxRuns, enabled, command, Project});
    }
    TAssoc &Task(const QString &key) { return (*App)["tasks"][key]; }
    QString Field(const QString &key, const char *field) { return Task(key)[field].Val().ToString(); }

    // Serves the main thread, as its event loop would, until the condition holds.
    bool ServeUntil(const std::function<bool()> &condition)
    {
        // The condition is checked before the deadline, so one that already holds succeeds without
        // any event being served, and one that comes true during the last round still counts.
        QDeadlineTimer deadline(WaitLimitMs);
        while (!condition()) {
            if (deadline.hasExpired()) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }
    // Every pool task of a run has ended, its report step included.
    bool WaitForRunsOver()
    {
        // Serving events while waiting, rather than blocking on the pool, lets work that a run
        // hands to the main thread go through in the meantime.
        return ServeUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
    }

    QString SchedulerLog() const { return Testing::ReadText(Root + "/logs/scheduler.log"); }
    // The runner's one-line entries, without their time stamps.
    QStringList RunnerLines() const
    {
        QStringList lines;
        // An entry counts when its stamp is followed by one blank and an opening bracket:
        // "[2027-01-05 10:30:00] [aa] Task ..." yields "[aa] Task ...". Error reports do not have
        // that form, so they are left out. Carriage returns are removed first so that they cannot
        // end up in the captured text.
        static const QRegularExpression entry(
            QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] (\\[.*)$"),
            QRegularExpression::MultilineOption);
        for (const QRegularExpressionMatch &match : entry.globalMatch(SchedulerLog().remove(u'\r'))) {
            lines << match.captured(1);
        }
        return lines;
    }

    QString Root;
    QString Project;

private:
    QTemporaryDir fTemp;
    std::optional<Testing::TAppScope> app;
    std::int64_t fNow = 0;
};

TEST_F(TaskRunner, RegistersTheRunnableTasksInNaturalOrderWithTheirLines)
{
    // The tasks are added out of order, so the expected list proves the sorting. Natural order
    // compares digits as numbers and puts x9 before x10, where a plain text comparison would put
    // x10 first.
    AddTask("bb", "z", "0 12 * * *");
    AddTask("aa", "y", "0 12 * * *");
    AddTask("aa", "x10", "0 12 * * *");
    AddTask("aa", "x9", "0 12 * * *");
    AddTask("aa", "off", "0 12 * * *", 0, "true", false);
    AddTask("aa", "broken", "0 12 * * *")["defected"].SetVal(true);
    // April has 30 days, so this plan has no matching moment. The task is still registered, but
    // its line ends after "next run:" and its next_time stays empty.
    AddTask("aa", "past", "0 0 31 4 *");

    Tasks::InitTasks();

    QStringList names;
    for (int i = 0; i < Tasks::ChronScheduler->Count(); ++i) {
        names << Tasks::ChronScheduler->GetEvents(i).Name();
    }
    EXPECT_EQ(names, QStringList({"aa - past", "aa - x9", "aa - x10", "aa - y", "bb - z"}));
    EXPECT_EQ(RunnerLines(),
              QStringList({"[aa] Task \"past\" next run:", "[aa] Task \"x9\" next run: 2027-01-05 12:00:00",
                           "[aa] Task \"x10\" next run: 2027-01-05 12:00:00",
                           "[aa] Task \"y\" next run: 2027-01-05 12:00:00",
                           "[bb] Task \"z\" next run: 2027-01-05 12:00:00"}));
    EXPECT_EQ(Field("aa - x9", "next_time"), "2027-01-05 12:00:00");
    EXPECT_EQ(Field("aa - past", "next_time"), "");
    EXPECT_EQ(Field("aa - off", "next_time"), "");
    EXPECT_TRUE(QRegularExpression("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] \\[aa\\] Task \"x9\"",
                                   QRegularExpression::MultilineOption)
                    .match(SchedulerLog())
                    .hasMatch())
        << "one blank after the stamp: " << SchedulerLog().toStdString();
}

TEST_F(TaskRunner, RegistersNothingWhenTheSchedulerIsOffOrTheProgramStops)
{
    const std::pair<const char *, std::function<void()>> cases[] = {
        {"scheduler off", [] { (*App)["settings"]["general"]["task_scheduler"].SetVal(false); }},
        {"restart under way", [] { RunState = RestartRequested; }},
        {"exit under way", [] { RunState = ExitRequested; }},
    };
    for (const auto &[label, arrange] : cases) {
        // Each pass first puts both switches back, so that arrange changes a single condition and
        // the earlier case leaves no trace.
        RunState = Running;
        (*App)["settings"]["general"]["task_scheduler"].SetVal(true);
        if (!(*App)["tasks"].IsSet("aa - x")) {
            AddTask("aa", "x", "* * * * *");
        }
        arrange();
        Tasks::InitTasks();
        EXPECT_EQ(Tasks::ChronScheduler->Count(), 0) << label;
        EXPECT_EQ(SchedulerLog(), "") << label;
        EXPECT_EQ(Field("aa - x", "next_time"), "") << label;
    }
    // RunState is global and SetUp does not assign it, so it goes back to Running here for the
    // tests that follow. With everything switched on again, the empty task list is the one reason
    // left for the log to stay empty.
    RunState = Running;
    (*App)["settings"]["general"]["task_scheduler"].SetVal(true);
    (*App)["tasks"].Clear();
    Tasks::InitTasks();
    EXPECT_EQ(SchedulerLog(), "") << "no task at all";
}

TEST_F(TaskRunner, PlansTheSchedulerRejectsMakeTheirTasksDefectiveAndTheRestRegister)
{
    const char *rejected[] = {"*/0 * * * *", "1,,2 * * * *", "5/10 * * * *"};
    // The index is part of the name, so natural order makes t0 to t2 the events 0 to 2 and t3 the
    // event 3, which the lookups by index below rely on.
    for (int i = 0; i < 3; ++i) {
        AddTask("aa", QString("t%1").arg(i), rejected[i], 0, QString("run %1").arg(i));
    }
    AddTask("aa", "t3", "0 12 * * *");

    Tasks::InitTasks();

    const QString log = SchedulerLog();
    for (int i = 0; i < 3; ++i) {
        const QString key = QString("aa - t%1").arg(i);
        EXPECT_TRUE(Task(key)["defected"].Val().ToBool()) << rejected[i];
        EXPECT_EQ(Field(key, "next_time"), "") << rejected[i];
        EXPECT_TRUE(log.contains(QString(rejected[i]))) << rejected[i] << log.toStdString();
        EXPECT_TRUE(log.contains(QString("run %1").arg(i))) << "the command in the report";
        EXPECT_FALSE(Tasks::ChronScheduler->GetEvents(i).Enabled()) << rejected[i];
    }
    EXPECT_EQ(log.count("ERROR"), 3) << log.toStdString();
    EXPECT_EQ(log.count("Invalid task plan"), 3);
    EXPECT_EQ(RunnerLines(), QStringList({"[aa] Task \"t3\" next run: 2027-01-05 12:00:00"}));
    EXPECT_TRUE(Tasks::ChronScheduler->GetEvents(3).Enabled());
}

TEST_F(TaskRunner, RunsUntilTheLimitWithTheStatisticsAndRunLines)
{
    // The redirect has a relative path, so runs.txt lands in the folder the task starts in, and it
    // gets one line for each process started.
    AddTask("aa", "hourly", "0 * * * *", 2, R"(sh -c "echo run >> runs.txt")");
    Tasks::InitTasks();
    ASSERT_EQ(Field("aa - hourly", "next_time"), "2027-01-05 11:00:00");

    FireAt("2027-01-05 11:00:00.300");
    EXPECT_EQ(Task("aa - hourly")["runs"].Val().ToInt(), 1);
    EXPECT_EQ(Field("aa - hourly", "last_time"), "2027-01-05 11:00:00");
    EXPECT_EQ(Field("aa - hourly", "next_time"), "2027-01-05 12:00:00");
    EXPECT_FALSE(Task("aa - hourly")["stopped"].Val().ToBool());
    // The first run has to be over before the next firing, since a firing during a run starts
    // nothing and would leave the count at 1.
    ASSERT_TRUE(WaitForRunsOver());

    FireAt("2027-01-05 12:00:00.100");
    ASSERT_TRUE(WaitForRunsOver());
    EXPECT_EQ(Task("aa - hourly")["runs"].Val().ToInt(), 2);
    EXPECT_EQ(Field("aa - hourly", "last_time"), "2027-01-05 12:00:00");
    EXPECT_EQ(Field("aa - hourly", "next_time"), "");
    EXPECT_TRUE(Task("aa - hourly")["stopped"].Val().ToBool());
    EXPECT_EQ(
        RunnerLines(),
        QStringList({"[aa] Task \"hourly\" next run: 2027-01-05 11:00:00",
                     "[aa] Task \"hourly\" last run: 2027-01-05 11:00:00, next run: 2027-01-05 12:00:00",
                     "[aa] Task \"hourly\" last run: 2027-01-05 12:00:00"}));

    FireAt("2027-01-05 13:00:00.100");
    EXPECT_EQ(Task("aa - hourly")["runs"].Val().ToInt(), 2) << "the limit is used up";
    EXPECT_EQ(Testing::ReadText(Project + "/runs.txt"), "run\nrun\n")
        << "each run is one process in the project folder";
    EXPECT_EQ(Field("aa - hourly", "handle"), NoProcessText);
}

TEST_F(TaskRunner, AFiringWhileTheLastRunGoesOnStartsNoSecondProcess)
{
    // The command notes its start and then loops until a file named release appears, so the test
    // decides when the run ends.
    AddTask("aa", "long", "* * * * *", 0,
            R"(sh -c "echo start >> starts.txt; while [ ! -e release ]; do sleep 0.05; done")");
    Tasks::InitTasks();

    FireAt("2027-01-05 10:31:00.100");
    // Same turn of the main thread: the pool task cannot have recorded the pid yet.
    FireAt("2027-01-05 10:32:00.100");
    EXPECT_EQ(Task("aa - long")["runs"].Val().ToInt(), 1);
    EXPECT_EQ(Field("aa - long", "last_time"), "2027-01-05 10:31:00");

    // Once the handle holds a pid, the process is known to have started, which is the second state
    // in which a firing must be ignored; the firing at 10:32 covered the time before that.
    ASSERT_TRUE(ServeUntil([&] { return Field("aa - long", "handle") != NoProcessText; }));
    FireAt("2027-01-05 10:33:00.100");
    EXPECT_EQ(Task("aa - long")["runs"].Val().ToInt(), 1);
    EXPECT_EQ(RunnerLines().size(), 2) << SchedulerLog().toStdString();

    // Opening for writing creates the file, which ends the loop. It stays in place, so the second
    // run, started at 10:34, ends right after noting its start.
    QFile release(Project + "/release");
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    ASSERT_TRUE(WaitForRunsOver());
    EXPECT_EQ(Field("aa - long", "handle"), NoProcessText);
    FireAt("2027-01-05 10:34:00.100");
    ASSERT_TRUE(WaitForRunsOver());
    EXPECT_EQ(Task("aa - long")["runs"].Val().ToInt(), 2) << "the first firing after the end runs again";
    EXPECT_EQ(Testing::ReadText(Project + "/starts.txt"), "start\nstart\n");
}

TEST_F(TaskRunner, AStartThatFailsIsReportedAndMarksTheTaskDefective)
{
    AddTask("aa", "gone", "* * * * *", 0, "true");
    Tasks::InitTasks();
    // The folder goes after the registration, so the plan is accepted and it is the start that
    // fails.
    ASSERT_TRUE(QDir(Project).removeRecursively());

    FireAt("2027-01-05 10:31:00.100");
    EXPECT_EQ(Task("aa - gone")["runs"].Val().ToInt(), 1) << "the attempt counts at once";
    ASSERT_TRUE(WaitForRunsOver());

    EXPECT_TRUE(Task("aa - gone")["defected"].Val().ToBool());
    const QString log = SchedulerLog();
    EXPECT_TRUE(log.contains("ERROR")) << log.toStdString();
    EXPECT_TRUE(log.contains("The task failed to start"));
    EXPECT_TRUE(log.contains("Start directory not found"));
    EXPECT_TRUE(log.contains("aa - gone"));
    TAssoc &queue = (*App)["modules_commands"];
    ASSERT_EQ(queue.Count(), 1);
    EXPECT_EQ(queue[queue.Keys().front()]["Api"].Val().ToString(), "DeriREV/update_menu");

    FireAt("2027-01-05 10:32:00.100");
    EXPECT_EQ(Task("aa - gone")["runs"].Val().ToInt(), 1) << "a defective task does not run";
}

TEST_F(TaskRunner, FiringsThatFindTheProgramOrTheTaskNotReadyChangeNothing)
{
    const std::pair<const char *, std::function<void()>> cases[] = {
        {"not started", [] { Started = false; }},
        {"restart under way", [] { RunState = RestartRequested; }},
        {"task defective", [] { (*App)["tasks"]["aa - x"]["defected"].SetVal(true); }},
        {"task gone", [] { (*App)["tasks"].Remove("aa - x"); }},
        {"project disabled", [] { (*App)["domains"]["aa"]["project_enabled"].SetVal(false); }},
        {"project defective", [] { (*App)["domains"]["aa"]["defected"].SetVal(true); }},
        {"project gone", [] { (*App)["domains"].Remove("aa"); }},
    };
    for (const auto &[label, arrange] : cases) {
        // Every case starts from an empty scheduler, empty records and an empty log, so the single
        // runner line expected below is the one from its own registration.
        Tasks::ChronScheduler->Clear();
        (*App)["tasks"].Clear();
        (*App)["domains"].Clear();
        ASSERT_EQ(Log::SchedulerLogger.Open(Root + "/logs/scheduler.log", Platform::LockedOpenMode::Empty),
                  "");
        Started = true;
        RunState = Running;
        AddTask("aa", "x", "* * * * *");
        SetNow("2027-01-05 10:30:00.000");
        Tasks::InitTasks();
        const QString nextTime = Field("aa - x", "next_time");

        // The state changes after the registration, so that the firing is the first to meet it.
        arrange();
        FireAt("2027-01-05 10:31:00.100");
        // A missing, disabled or defective project switches the event off, while the other four
        // cases leave it enabled, so the label's first word selects the expected value.
        const bool projectCase = QString(label).startsWith("project");
        EXPECT_EQ(Tasks::ChronScheduler->GetEvents(0).Enabled(), !projectCase) << label;
        EXPECT_EQ(RunnerLines().size(), 1) << label << SchedulerLog().toStdString();
        if ((*App)["tasks"].IsSet("aa - x")) {
            EXPECT_EQ(Task("aa - x")["runs"].Val().ToInt(), 0) << label;
            EXPECT_EQ(Field("aa - x", "next_time"), nextTime) << label;
            EXPECT_FALSE(Task("aa - x")["stopped"].Val().ToBool()) << label;
        }
    }
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0) << "nothing was started";
}

} // namespace
} // namespace Tarn
