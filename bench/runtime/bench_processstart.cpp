// Starting and reaping short processes: the program's own process start against the bare system call
// it is built on, measured in the same run. On a busy machine run it with
// --benchmark_enable_random_interleaving=true, so that load spikes hit both alike.

#include "benchonce.h"
#include "core/globals.h"
#include "runtime/processstart.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

constexpr int kProcesses = 200;

// Each child gets the attributes in attributes (none when nullptr) and is waited for.
void SpawnTrue(benchmark::State &state, const posix_spawnattr_t *attributes)
{
    char program[] = "/bin/true";
    char *argv[] = {program, nullptr};
    for (auto _ : state) {
        for (int i = 0; i < kProcesses; ++i) {
            pid_t pid = -1;
            if (posix_spawn(&pid, program, nullptr, attributes, argv, environ) != 0) {
                state.SkipWithError("posix_spawn failed");
                return;
            }
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
    state.SetItemsProcessed(state.iterations() * kProcesses);
}

void BM_BarePosixSpawn(benchmark::State &state)
{
    SpawnTrue(state, nullptr);
}

// A session of its own is what Process_Start cannot do without; it shows what that alone costs (with
// scheduler autogroups on, every new session gets a scheduling group of its own).
void BM_BarePosixSpawnNewSession(benchmark::State &state)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    SpawnTrue(state, &attributes);
    posix_spawnattr_destroy(&attributes);
}

void BM_ProcessStart(benchmark::State &state)
{
    Tarn::RunState = Tarn::Running;
    for (auto _ : state) {
        for (int i = 0; i < kProcesses; ++i) {
            if (!Tarn::Process_Start({.Cmd = "/bin/true", .Folder = "/tmp", .Wait = true}).isEmpty()) {
                state.SkipWithError("Process_Start failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kProcesses);
}

BENCHMARK(BM_BarePosixSpawn)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(Tarn::Bench::Rounds(15));
BENCHMARK(BM_BarePosixSpawnNewSession)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(Tarn::Bench::Rounds(15));
BENCHMARK(BM_ProcessStart)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(Tarn::Bench::Rounds(15));

} // namespace
