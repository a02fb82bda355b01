// The command pass runs inside every 300 ms tick on the main thread: its common cases are an idle pass
// over all modules (one read per module) and a pass over a queue of finished entries that wait for
// their clean-up.

#include "api/api.h"
#include "appscope.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "platform/process.h"
#include "process/processcontroller.h"

#include <benchmark/benchmark.h>

using namespace Tarn;

namespace {

// Fills App (from the tree table of a TAppScope) with modules and finished queue entries.
void FillApp(int modules, int finishedEntries)
{
    (*App)["settings"]["menu"].Add("show_tray_icon", false);
    TAssoc &records = (*App)["modules"];
    for (int i = 0; i < modules; ++i) {
        TAssoc &module = records.Add(QStringLiteral("module%1").arg(i));
        module.Add("need_stop", false);
        module.Add("handle", Variant(Platform::NoProcess));
        module.Add("in_use", 0);
        module.Add("profile", "default");
    }
    for (int i = 0; i < finishedEntries; ++i) {
        const std::int64_t id = API::CMDAdd(
            {.ModuleName = QStringLiteral("module%1").arg(i % modules), .Command = "off", .System = true});
        (*App)["modules_commands"][id]["delete"].SetVal(true);
    }
}

void BM_IdlePass(benchmark::State &state)
{
    const Testing::TAppScope scope;
    FillApp(int(state.range(0)), 0);
    for (auto _ : state) {
        ProcessController::Scheduler();
    }
}
BENCHMARK(BM_IdlePass)->Arg(10)->Arg(100)->Arg(1000);

void BM_PassOverFinishedEntries(benchmark::State &state)
{
    const Testing::TAppScope scope;
    FillApp(100, int(state.range(0)));
    for (auto _ : state) {
        ProcessController::Scheduler();
    }
}
BENCHMARK(BM_PassOverFinishedEntries)->Arg(100)->Arg(1000);

} // namespace
