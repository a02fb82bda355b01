// The first start after the program was killed while its modules ran: from the process start to
// Started, with the stop of what the killed run left, and from the start until every process it left
// has ended; paired in each round with a start after a clean exit on the same installation. Each
// round kills the run that the last start made, once all of its modules run again.

#include "benchonce.h"
#include "files.h"
#include "programcopy.h"
#include "spawnchild.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <benchmark/benchmark.h>
#include <csignal>
#include <sys/wait.h>
#include <vector>

namespace {

using namespace Tarn::Bench;

constexpr qint64 StartLimitMs = 600000;

bool Alive(quint32 pid)
{
    const QByteArray stat = Tarn::Testing::ReadBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.isEmpty() && stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
}

// The pids the modules' lock files record, 0 for a module whose file records none.
std::vector<quint32> LockedPids(const TDemoCopy &copy, int modules)
{
    static const QRegularExpression pid(QStringLiteral("^pid=(\\d+)$"), QRegularExpression::MultilineOption);
    std::vector<quint32> pids;
    for (int m = 0; m < modules; ++m) {
        const QString lock = copy.Path("temp/" + TDemoCopy::GrownModule(m) + ".lock");
        pids.push_back(pid.match(Tarn::Testing::ReadText(lock)).captured(1).toUInt());
    }
    return pids;
}

// Every module runs with a process of this run: one that its lock file names, alive, not one of before.
bool AllRunAnew(const TDemoCopy &copy, int modules, const std::vector<quint32> &before)
{
    const std::vector<quint32> now = LockedPids(copy, modules);
    for (size_t m = 0; m < now.size(); ++m) {
        if (now[m] == 0 || (!before.empty() && now[m] == before[m]) || !Alive(now[m])) {
            return false;
        }
    }
    return true;
}

struct TRun
{
    pid_t pid = -1;
    ~TRun() { Kill(); }
    void Kill()
    {
        if (pid > 0) {
            Tarn::Testing::SignalChild(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
};

// Starts the program; the milliseconds until it served its panel, -1 when it did not.
double StartToStarted(const TDemoCopy &copy, TRun &run)
{
    QElapsedTimer clock;
    clock.start();
    run.pid = Spawn({copy.Path("bin/corvane")});
    if (run.pid < 0 || !WaitUntil([&] { return copy.ServesPanel(); }, StartLimitMs)) {
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

void BM_StartAfterKill(benchmark::State &state)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int modules = int(state.range(0));
    TDemoCopy copy;
    if (QString error = copy.Error(); !error.isEmpty() || !(error = copy.Grow(modules, 0)).isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    TRun run;
    if (StartToStarted(copy, run) < 0 ||
        !WaitUntil([&] { return AllRunAnew(copy, modules, {}); }, StartLimitMs)) {
        state.SkipWithError("the program did not start its modules");
        return;
    }
    std::vector<double> afterKill, leftGone, afterExit;
    for (auto _ : state) {
        for (int round = 0; round < Rounds(5); ++round) {
            const std::vector<quint32> left = LockedPids(copy, modules);
            run.Kill();
            QElapsedTimer clock;
            clock.start();
            afterKill.push_back(StartToStarted(copy, run));
            const bool gone = WaitUntil(
                [&] {
                    return std::none_of(left.cbegin(), left.cend(), [](quint32 pid) { return Alive(pid); });
                },
                StartLimitMs);
            leftGone.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (afterKill.back() < 0 || !gone ||
                !WaitUntil([&] { return AllRunAnew(copy, modules, left); }, StartLimitMs)) {
                state.SkipWithError("the start after the kill did not stop and start the modules");
                return;
            }
            const std::vector<quint32> running = LockedPids(copy, modules);
            int status = 0;
            const pid_t cvn = Spawn({copy.Path("bin/cvn"), "exit"});
            if (waitpid(cvn, &status, 0) != cvn || status != 0 || waitpid(run.pid, nullptr, 0) != run.pid) {
                state.SkipWithError("the program did not exit");
                return;
            }
            run.pid = -1;
            afterExit.push_back(StartToStarted(copy, run));
            if (afterExit.back() < 0 ||
                !WaitUntil([&] { return AllRunAnew(copy, modules, running); }, StartLimitMs)) {
                state.SkipWithError("the start after the exit did not start the modules");
                return;
            }
        }
    }
    state.counters["after_kill_started_ms"] = Median(afterKill);
    state.counters["after_kill_left_gone_ms"] = Median(leftGone);
    state.counters["after_exit_started_ms"] = Median(afterExit);
    state.counters["load"] = LoadAverage();
}

} // namespace

// Modules added to the demo's; the test run's one round kills a few.
BENCHMARK(BM_StartAfterKill)
    ->Arg(Tarn::Bench::Once() ? 3 : 1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
