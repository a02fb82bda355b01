// The program on the demo installation with one more project of many domains: from the process start
// to Started (it serves its panel) with the RSS then, the `projects` table over the API, the peak RSS
// after both, and the exit after SIGTERM. Each round starts the program anew on the same copy. The
// machine's load average at the start of each round is reported beside the figures.

#include "benchonce.h"
#include "files.h"
#include "programcopy.h"
#include "spawnchild.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <benchmark/benchmark.h>
#include <csignal>
#include <sys/wait.h>

namespace {

using namespace Tarn::Bench;

// home/many: one project whose project.ini holds count domains served from its public folder.
QString AddProject(const TDemoCopy &copy, int count)
{
    const QString folder = copy.Path("home/many");
    QByteArray sections;
    for (int i = 0; i < count; ++i) {
        sections += QStringLiteral("[d%1.test]\r\nweb_root = {base_dir}/public\r\n\r\n")
                        .arg(i, 6, 10, QChar(u'0'))
                        .toUtf8();
    }
    if (!QDir().mkpath(folder + "/public") || !QDir().mkpath(folder + "/.cvn") ||
        !Tarn::Testing::WriteBytes(folder + "/.cvn/project.ini", sections)) {
        return "cannot write the project";
    }
    return {};
}

void BM_ManyDomains(benchmark::State &state)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TDemoCopy copy;
    if (QString error = copy.Error();
        !error.isEmpty() || !(error = AddProject(copy, int(state.range(0)))).isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    for (auto _ : state) {
        state.counters["load"] = LoadAverage();
        QElapsedTimer clock;
        clock.start();
        const pid_t pid = Spawn({copy.Path("bin/corvane")});
        while (!copy.ServesPanel()) {
            if (clock.elapsed() > 600000 || waitpid(pid, nullptr, WNOHANG) == pid) {
                state.SkipWithError("the program did not start");
                Tarn::Testing::SignalChild(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                return;
            }
            QThread::msleep(5);
        }
        const double started = double(clock.nsecsElapsed()) / 1e9;
        state.counters["started_rss_mib"] = double(StatusFigure(pid, "VmRSS")) / 1024.0;
        clock.restart();
        const QByteArray table = Tarn::Testing::RawGet(copy.ip, copy.port, copy.ApiPath("projects"));
        state.counters["projects_ms"] = double(clock.nsecsElapsed()) / 1e6;
        state.counters["peak_rss_mib"] = double(StatusFigure(pid, "VmHWM")) / 1024.0;
        clock.restart();
        Tarn::Testing::SignalChild(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        state.counters["exit_ms"] = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(started);
        if (!table.contains("d000000.test")) {
            state.SkipWithError("the table lacks the domains");
            return;
        }
    }
}

} // namespace

// One round of the test run starts a small project only.
[[maybe_unused]] const auto *const ManyDomainSizes = [] {
    auto *sizes = benchmark::RegisterBenchmark("BM_ManyDomains", BM_ManyDomains)
                      ->UseManualTime()
                      ->Unit(benchmark::kMillisecond)
                      ->Iterations(1)
                      ->Repetitions(Tarn::Bench::Rounds(5))
                      ->ReportAggregatesOnly(!Tarn::Bench::Once());
    return Tarn::Bench::Once() ? sizes->Arg(500) : sizes->Arg(10000)->Arg(100000);
}();
