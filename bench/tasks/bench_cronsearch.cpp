// Next-date search over a thousand parsed plans of mixed shapes, and over a plan that never matches.

#include "tasks/cronscheduleplan.h"

#include <QString>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Tarn::Cron::TCronSchedulePlan;
using Tarn::Cron::TMoment;

// Deterministic pseudo-random numbers, so every run searches the same plans from the same moments.
class Sequence
{
public:
    // Returns a number from 0 to bound - 1; bound must be positive, since 0 would divide by zero.
    int Next(int bound)
    {
        // Unsigned arithmetic wraps modulo 2^64, which is well defined, so no overflow check is
        // needed.
        fState = fState * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat after short periods, so only the upper 31 are
        // used; they also keep the result within int.
        return static_cast<int>((fState >> 33) % static_cast<std::uint64_t>(bound));
    }

private:
    std::uint64_t fState = 42;
};

// Draws one of twelve plan shapes. The five field values are drawn before the choice, used or not,
// so an added or removed draw shifts every later plan and start.
QString PlanText(Sequence &random)
{
    const QString m = QString::number(random.Next(60));
    const QString h = QString::number(random.Next(24));
    // Days reach 31 whatever the month, so case 4 can also give a date that does not exist, such
    // as day 31 of month 2.
    const QString d = QString::number(1 + random.Next(31));
    const QString mo = QString::number(1 + random.Next(12));
    const QString w = QString::number(1 + random.Next(7));
    switch (random.Next(12)) {
    case 0:
        return QStringLiteral("*/%1 * * * *").arg(1 + random.Next(30));
    case 1:
        return m + u' ' + h + QStringLiteral(" * * *");
    case 2:
        return m + u' ' + h + QStringLiteral(" * * mon-fri");
    case 3:
        return m + u' ' + h + u' ' + d + QStringLiteral(" * *");
    case 4:
        return m + u' ' + h + u' ' + d + u' ' + mo + QStringLiteral(" *");
    case 5:
        return QStringLiteral("0 12 13 * 5");
    case 6:
        // Matches in leap years only: from a start in 2026 the search has to get to 29 February
        // 2028.
        return QStringLiteral("0 0 29 2 *");
    case 7:
        // The first arg call fills %1 and %2, the second %3. Both minutes can be equal: m = 45 and
        // a draw of 15 give "45,45".
        return QStringLiteral("%1,%2 */%3 * jan,jul *")
            .arg(m, QString::number(random.Next(30) + 30))
            .arg(1 + random.Next(6));
    case 8:
        return QStringLiteral("*/5 8-18 * * 1-5");
    case 9:
        return m + u' ' + h + QStringLiteral(" * * ") + w + QStringLiteral(" 2027-2030");
    case 10:
        return QStringLiteral("* * * * * * */10");
    default:
        return m + QStringLiteral(" * * * * * ") + QString::number(random.Next(60));
    }
}

// Parallel vectors: plans[i] is searched from starts[i].
struct Workload
{
    std::vector<std::unique_ptr<TCronSchedulePlan>> plans;
    std::vector<TMoment> starts;
};

Workload MixedPlans(int count)
{
    Sequence random;
    Workload work;
    for (int i = 0; i < count; ++i) {
        auto plan = std::make_unique<TCronSchedulePlan>();
        plan->Parse(PlanText(random));
        work.plans.push_back(std::move(plan));
        // Days stop at 28, so the date exists in every month drawn.
        work.starts.push_back(TMoment::FromFields(2026 + random.Next(2), 1 + random.Next(12),
                                                  1 + random.Next(28), random.Next(24), random.Next(60),
                                                  random.Next(60), random.Next(1000)));
    }
    return work;
}

void BM_NextDateMixedPlans(benchmark::State &state)
{
    constexpr int planCount = 1000;
    // Built before the timed loop, so parsing is not measured.
    const Workload work = MixedPlans(planCount);
    for (auto _ : state) {
        for (int i = 0; i < planCount; ++i) {
            TMoment next;
            benchmark::DoNotOptimize(work.plans[static_cast<std::size_t>(i)]->FindNextScheduleDate(
                work.starts[static_cast<std::size_t>(i)], next));
            benchmark::DoNotOptimize(next);
        }
    }
    // Inverted rate, so time per search: an iteration of 500 us over 1000 plans reports 0.5 us.
    state.counters["per_plan"] = benchmark::Counter(planCount, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_NextDateMixedPlans)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

// The worst shape: no moment ever matches, so the search runs on to the year bound.
void BM_NextDateImpossiblePlan(benchmark::State &state)
{
    TCronSchedulePlan plan;
    // Each field is in range by itself, but February never has a day 31.
    plan.Parse(QStringLiteral("0 0 31 2 *"));
    const TMoment start = TMoment::FromFields(2026, 12, 14, 15, 30, 20);
    for (auto _ : state) {
        TMoment next;
        benchmark::DoNotOptimize(plan.FindNextScheduleDate(start, next));
        benchmark::DoNotOptimize(next);
    }
}
BENCHMARK(BM_NextDateImpossiblePlan)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

} // namespace
