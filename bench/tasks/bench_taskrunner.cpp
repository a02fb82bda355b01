// The task runner's work on the main thread: registering a thousand tasks (plan parsing, the first
// next-date search, the record and the log line of each), and one tick of the one-second scheduler timer
// over a thousand events when none is due and when all are due while their previous runs still go on.

#include "appscope.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "projects/tasksfile.h"
#include "tasks/cron.h"
#include "tasks/tasks.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <iterator>

using namespace Tarn;

namespace {

const QString Plans[] = {"* * * * *",          "*/5 * * * *", "0 3 * * *",
                         "15,45 8-18 * * 1-5", "0 0 1 * *",   "30 12 * 6 *"};

class TaskInstallation
{
public:
    explicit TaskInstallation(int tasks, bool everyMinute)
    {
        Log::SchedulerLogger.Open(fLogs.filePath("scheduler.log"), Platform::LockedOpenMode::Empty);
        TAssoc &lang = Testing::Node(*App, "lang");
        Testing::Set(Testing::Node(Testing::Node(*App, "settings"), "general"), "task_scheduler", true);
        for (const char *key : {"task", "task_last_date", "task_next_date"}) {
            Testing::Set(lang, key, key);
        }
        for (int i = 0; i < tasks; ++i) {
            const QString domain = QStringLiteral("site%1.test").arg(i % 50);
            TAssoc &domains = Testing::Node(*App, "domains");
            if (!domains.IsSet(domain)) {
                TAssoc &record = domains.Add(domain);
                record.Add("defected", false);
                record.Add("project_enabled", true);
            }
            const QString plan = everyMinute ? Plans[0] : Plans[i % std::size(Plans)];
            Projects::AddTaskRecord(Testing::Node(*App, "tasks"),
                                    {domain, QStringLiteral("task%1").arg(i), plan, 0, true,
                                     QStringLiteral("true"), fLogs.path()});
        }
        Tasks::ChronScheduler = new Cron::TCron([this] { return Now; });
        Started = true;
    }
    ~TaskInstallation()
    {
        delete Tasks::ChronScheduler;
        Tasks::ChronScheduler = nullptr;
        Log::SchedulerLogger.Close();
    }

    std::int64_t Now = QDateTime(QDate(2027, 1, 5), QTime(10, 30, 30)).toMSecsSinceEpoch();

private:
    Testing::TAppScope fScope;
    QTemporaryDir fLogs;
};

void BM_RegisterTasks(benchmark::State &state)
{
    TaskInstallation installation(int(state.range(0)), false);
    for (auto _ : state) {
        Tasks::InitTasks();
        state.PauseTiming();
        Tasks::ChronScheduler->Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RegisterTasks)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_TickNothingDue(benchmark::State &state)
{
    TaskInstallation installation(int(state.range(0)), false);
    Tasks::InitTasks();
    for (auto _ : state) {
        Tasks::ChronScheduler->TimerTimer();
    }
}
BENCHMARK(BM_TickNothingDue)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Every event fires: it is counted and rescheduled, and its handler stops at the run still going on.
void BM_TickAllDueWhileRunning(benchmark::State &state)
{
    TaskInstallation installation(int(state.range(0)), true);
    Tasks::InitTasks();
    TAssoc &tasks = (*App)["tasks"];
    for (const Variant &key : tasks.Keys()) {
        tasks[key]["handle"].SetVal(Variant(quint64(4242)));
    }
    for (auto _ : state) {
        installation.Now += 60 * 1000;
        Tasks::ChronScheduler->TimerTimer();
    }
    if (Tasks::ChronScheduler->GetEvents(0).NumOfExecutionsPerformed() != std::uint64_t(state.iterations())) {
        state.SkipWithError("not every tick fired the events");
    }
}
BENCHMARK(BM_TickAllDueWhileRunning)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
