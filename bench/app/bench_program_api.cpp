// The program's API as the command-line tool meets it, on a copy of the demo installation: the latency
// of `convert` (a verb answered on the connection thread) at 1 and at 12 kept-alive clients, against a
// bare server of the same library answering a constant string with TCP_NODELAY as the program's
// connections have it, and of `modules` (a verb built by the main pass) at one client.

#include "bareserver.h"
#include "benchonce.h"
#include "latencyload.h"
#include "programcopy.h"
#include "spawnchild.h"

#include <QtGlobal>
#include <benchmark/benchmark.h>
#include <csignal>
#include <sys/wait.h>

namespace {

using namespace Tarn::Bench;

int Requests(int rounds)
{
    return Once() ? 100 : rounds;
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
        Bench::Load(state, "127.0.0.1", bare.port, "/", int(state.range(0)), Requests(5000));
    }
}

void BM_ProgramConvert(benchmark::State &state)
{
    TProgram program(state);
    if (program.pid < 0) {
        return;
    }
    for (auto _ : state) {
        Bench::Load(state, program.copy.ip.toStdString(), program.copy.port,
                    program.Path("convert/example.test"), int(state.range(0)), Requests(5000));
    }
}

void BM_ProgramModules(benchmark::State &state)
{
    TProgram program(state);
    if (program.pid < 0) {
        return;
    }
    for (auto _ : state) {
        Bench::Load(state, program.copy.ip.toStdString(), program.copy.port, program.Path("modules"), 1,
                    Requests(500));
    }
}

} // namespace

BENCHMARK(BM_BareConstant)->Arg(1)->Arg(12)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramConvert)->Arg(1)->Arg(12)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramModules)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
