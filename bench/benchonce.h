#pragma once

// The test run starts every benchmark once (CORVANE_BENCH_ONCE), so that one that no longer runs fails
// it; the counts of rounds and the lengths of measured waits shrink to one then.

#include <QtGlobal>

namespace Tarn::Bench {

inline bool Once()
{
    return qEnvironmentVariableIsSet("CORVANE_BENCH_ONCE");
}

inline int Rounds(int rounds)
{
    return Once() ? 1 : rounds;
}

} // namespace Tarn::Bench
