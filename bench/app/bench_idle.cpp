// What the program costs while nothing is asked of it: on the demo installation and on one grown to
// many modules and projects, once every module has started and its queue has settled, the share of a
// CPU and the resident memory of the program and of a tray-like Qt application (a tray icon, a menu of
// 20 items, a 300 ms timer) that runs beside it over the same minutes. Medians of paired rounds; the
// machine's load is reported with them.

#include "benchonce.h"
#include "programcopy.h"
#include "spawnchild.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>
#include <benchmark/benchmark.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace Tarn::Bench;

// Ends the process when the benchmark leaves its scope.
struct TChild
{
    pid_t pid = -1;
    ~TChild()
    {
        if (pid > 0) {
            Tarn::Testing::SignalChild(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The shares of a CPU of two processes over the same seconds, in percent.
std::pair<double, double> CpuPercents(pid_t first, pid_t second, int seconds)
{
    const qint64 firstTicks = CpuTicks(first);
    const qint64 secondTicks = CpuTicks(second);
    QElapsedTimer window;
    window.start();
    QThread::sleep(seconds);
    const double ticks = double(sysconf(_SC_CLK_TCK)) * double(window.elapsed()) / 1e3;
    return {100.0 * double(CpuTicks(first) - firstTicks) / ticks,
            100.0 * double(CpuTicks(second) - secondTicks) / ticks};
}

double Mib(pid_t pid)
{
    return double(StatusFigure(pid, "VmRSS")) / 1024.0;
}

// The program on the copy grown by state's modules and projects, once every module has started and its
// queue has settled; false once the benchmark is skipped.
bool StartSettled(benchmark::State &state, TDemoCopy &copy, TChild &program)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (QString error = copy.Error();
        !error.isEmpty() || !(error = copy.Grow(int(state.range(0)), int(state.range(1)))).isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return false;
    }
    program.pid = copy.Start().pid;
    if (program.pid < 0 || !copy.Settle(program.pid)) {
        state.SkipWithError("the program did not start all its modules");
        return false;
    }
    return true;
}

void BM_Idle(benchmark::State &state)
{
    TDemoCopy copy;
    TChild program;
    if (!StartSettled(state, copy, program)) {
        return;
    }
    const QString running = copy.Path("tray-like-app.running");
    const TChild app{Tarn::Testing::Spawn({CORVANE_TRAY_LIKE_APP, running},
                                          QProcessEnvironment::systemEnvironment().toStringList())};
    if (!WaitUntil([&] { return QFileInfo::exists(running); })) {
        state.SkipWithError("the tray-like application did not run");
        return;
    }
    std::vector<double> programCpu, appCpu, programRss, appRss, load;
    for (auto _ : state) {
        for (int round = 0; round < Rounds(5); ++round) {
            const auto [programShare, appShare] = CpuPercents(program.pid, app.pid, Rounds(60));
            programCpu.push_back(programShare);
            appCpu.push_back(appShare);
            programRss.push_back(Mib(program.pid));
            appRss.push_back(Mib(app.pid));
            load.push_back(LoadAverage());
        }
    }
    state.counters["program_cpu_percent"] = Median(programCpu);
    state.counters["app_cpu_percent"] = Median(appCpu);
    state.counters["program_rss_mib"] = Median(programRss);
    state.counters["app_rss_mib"] = Median(appRss);
    state.counters["rss_ratio"] = Median(programRss) / Median(appRss);
    state.counters["load"] = Median(load);
}

// The resident memory alone, at several sizes, for what a module and a project add: read once the
// thread pool's idle threads have ended (after 30 s).
void BM_IdleRss(benchmark::State &state)
{
    TDemoCopy copy;
    TChild program;
    if (!StartSettled(state, copy, program)) {
        return;
    }
    for (auto _ : state) {
        QThread::sleep(Rounds(35));
        state.counters["rss_mib"] = Mib(program.pid);
        state.counters["load"] = LoadAverage();
    }
}

} // namespace

// Modules added to the demo's, and projects; the test run's one round measures the demo only.
[[maybe_unused]] const auto *const IdleSizes = [] {
    auto *sizes = benchmark::RegisterBenchmark("BM_Idle", BM_Idle)->Args({0, 0})->Iterations(1);
    return Once() ? sizes : sizes->Args({200, 500});
}();
[[maybe_unused]] const auto *const IdleRssSizes = [] {
    auto *sizes = benchmark::RegisterBenchmark("BM_IdleRss", BM_IdleRss)->Args({0, 0})->Iterations(1);
    return Once() ? sizes
                  : sizes->Args({100, 0})->Args({200, 0})->Args({0, 250})->Args({0, 500})->Args({200, 500});
}();
