// Starting and reaping short processes: the program's own process start against the bare system call
// it is built on, measured in the same run. On a busy machine run it with
// --benchmark_enable_random_interleaving=true, so that load spikes hit both alike.

#include "core/globals.h"
#include "startup/processstart.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

constexpr int kProcesses = 200;

void BM_BarePosixSpawn(benchmark::State &state)
{
    char program[] = "/bin/true";
    char *argv[] = {program, nullptr};
    for (auto _ : state) {
        for (int i = 0; i < kProcesses; ++i) {
            pid_t pid = -1;
            if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
                state.SkipWithError("posix_spawn failed");
                return;
            }
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
    state.SetItemsProcessed(state.iterations() * kProcesses);
}

void BM_ProcessStart(benchmark::State &state)
{
    Tarn::RunState = Tarn::Running;
    for (auto _ : state) {
        for (int i = 0; i < kProcesses; ++i) {
            if (!Tarn::Process_Start("/bin/true", "/tmp", {}, {}, true, true, {}).isEmpty()) {
                state.SkipWithError("Process_Start failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kProcesses);
}

BENCHMARK(BM_BarePosixSpawn)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15);
BENCHMARK(BM_ProcessStart)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15);

} // namespace
