/*
 * Times how fast entries get into the general log from one thread and from eight at once. Every
 * round empties the file with the clock stopped, then starts the writers and joins them, so
 * starting the threads counts as well. Logger and the list of secrets outlive the function, so
 * both are put back after the loop.
 */
#include "core/log.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <thread>
#include <vector>

using Tarn::Log::Logger;
using Tarn::Platform::LockedOpenMode;

namespace {

constexpr int Lines = 10000;

// 10,000 entries into the general log, spread over `state.range(0)` threads; the file is emptied
// before every round.
void BM_Log10000Lines(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("general.log");
    const int threads = static_cast<int>(state.range(0));
    Tarn::Log::AddLogSecret(
        QStringLiteral("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"));
    for (auto _ : state) {
        state.PauseTiming();
        Logger.Open(path, LockedOpenMode::Empty);
        state.ResumeTiming();
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([threads] {
                // Integer division: 8 threads write 1,250 entries each, 10,000 together. A thread
                // count that does not divide Lines, such as 3, would write 9,999 while the item
                // count below still says 10,000.
                for (int i = 0; i < Lines / threads; ++i) {
                    Tarn::Log::Log(QStringLiteral("Module php (default) started with the process id 4242"));
                }
            });
        }
        for (std::thread &writer : writers) {
            writer.join();
        }
    }
    Logger.Close();
    Tarn::Log::ClearLogSecrets();
    state.SetItemsProcessed(state.iterations() * Lines);
}
// Real time, because the writers do the work: the benchmark's own thread mostly waits in join, and
// its CPU time would leave them out.
BENCHMARK(BM_Log10000Lines)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
