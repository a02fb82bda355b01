// The program's API as the command-line tool meets it, on a copy of the demo installation: the latency
// of `convert` (a verb answered on the connection thread) at 1 and at 12 kept-alive clients, against a
// bare server of the same library answering a constant string with TCP_NODELAY as the program's
// connections have it, and of `modules` (a verb built by the main pass) at one client.

#include "bareserver.h"
#include "benchonce.h"
#include "programcopy.h"
#include "spawnchild.h"

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <httplib.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using namespace Tarn::Bench;

int Requests(int rounds)
{
    return Once() ? 100 : rounds;
}

// total GET requests of target over `clients` kept-alive connections, one after another on each; the
// median, 99th percentile and longest latency and the request rate go into state's counters.
void Load(benchmark::State &state, const std::string &ip, int port, const std::string &target, int clients,
          int total)
{
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<int> failures{0};
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client client(ip, port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            const int count = total / clients + (c < total % clients ? 1 : 0);
            for (int i = 0; i < count; ++i) {
                const auto start = std::chrono::steady_clock::now();
                const auto result = client.Get(target);
                const auto end = std::chrono::steady_clock::now();
                if (!result || result->status != 200) {
                    ++failures;
                }
                latencies[std::size_t(c)].push_back(
                    std::chrono::duration<double, std::micro>(end - start).count());
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::vector<double> all;
    for (const std::vector<double> &part : latencies) {
        all.insert(all.end(), part.begin(), part.end());
    }
    std::sort(all.begin(), all.end());
    state.counters["p50_us"] = all[all.size() / 2];
    state.counters["p99_us"] = all[all.size() * 99 / 100];
    state.counters["max_us"] = all.back();
    state.counters["req_per_s"] = double(all.size()) / seconds;
    state.counters["failures"] = failures.load();
    state.SetIterationTime(seconds);
}

// The program on a fresh demo copy, serving; pid is -1 once the benchmark is skipped.
struct TProgram
{
    TDemoCopy copy;
    pid_t pid = -1;

    explicit TProgram(benchmark::State &state)
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (const QString error = copy.Error(); !error.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        pid = Spawn({copy.Path("bin/corvane")});
        // Measured once the modules have started: the answers of an idle program, not of its start.
        if (pid > 0 && (!WaitUntil([&] { return copy.ServesPanel(); }) || !copy.Settle(pid))) {
            state.SkipWithError("the program did not start");
            Tarn::Testing::SignalChild(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~TProgram()
    {
        if (pid > 0) {
            Tarn::Testing::SignalChild(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    TProgram(const TProgram &) = delete;
    TProgram &operator=(const TProgram &) = delete;

    std::string Path(const QByteArray &request) const { return copy.ApiPath(request).toStdString(); }
};

void BM_BareConstant(benchmark::State &state)
{
    Bench::TBareServer bare(12, ".*", "\r\nResult: example.test\r\n", "text/plain; charset=utf-8");
    for (auto _ : state) {
        Load(state, "127.0.0.1", bare.port, "/", int(state.range(0)), Requests(5000));
    }
}

void BM_ProgramConvert(benchmark::State &state)
{
    TProgram program(state);
    if (program.pid < 0) {
        return;
    }
    for (auto _ : state) {
        Load(state, program.copy.ip.toStdString(), program.copy.port, program.Path("convert/example.test"),
             int(state.range(0)), Requests(5000));
    }
}

void BM_ProgramModules(benchmark::State &state)
{
    TProgram program(state);
    if (program.pid < 0) {
        return;
    }
    for (auto _ : state) {
        Load(state, program.copy.ip.toStdString(), program.copy.port, program.Path("modules"), 1,
             Requests(500));
    }
}

} // namespace

BENCHMARK(BM_BareConstant)->Arg(1)->Arg(12)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramConvert)->Arg(1)->Arg(12)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramModules)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
