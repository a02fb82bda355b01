// The command pass runs inside every 300 ms tick on the main thread: its common cases are an idle pass
// over all modules (one read per module) and a pass over a queue of finished entries that wait for
// their clean-up.

#include "api/api.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "platform/process.h"
#include "process/processcontroller.h"

#include <benchmark/benchmark.h>

using namespace Tarn;

namespace {

void BuildApp(int modules, int finishedEntries)
{
    App = std::make_unique<TAssoc>(true);
    App->Add("modules_commands");
    App->Add("settings").Add("menu").Add("show_tray_icon", false);
    TAssoc &records = App->Add("modules");
    for (int i = 0; i < modules; ++i) {
        TAssoc &module = records.Add(QStringLiteral("module%1").arg(i));
        module.Add("need_stop", false);
        module.Add("handle", Variant(Platform::NoProcess));
        module.Add("in_use", 0);
        module.Add("profile", "default");
    }
    RunState = Running;
    shed_cntr = 0;
    for (int i = 0; i < finishedEntries; ++i) {
        const std::int64_t id = API::CMDAdd(
            {.ModuleName = QStringLiteral("module%1").arg(i % modules), .Command = "off", .System = true});
        (*App)["modules_commands"][id]["delete"].SetVal(true);
    }
}

void BM_IdlePass(benchmark::State &state)
{
    BuildApp(int(state.range(0)), 0);
    for (auto _ : state) {
        ProcessController::Scheduler();
    }
    App.reset();
}
BENCHMARK(BM_IdlePass)->Arg(10)->Arg(100)->Arg(1000);

void BM_PassOverFinishedEntries(benchmark::State &state)
{
    BuildApp(100, int(state.range(0)));
    for (auto _ : state) {
        ProcessController::Scheduler();
    }
    App.reset();
}
BENCHMARK(BM_PassOverFinishedEntries)->Arg(100)->Arg(1000);

} // namespace
