#pragma once

#include <QDateTime>
#include <cstdint>
#include <functional>

namespace Tarn::Cron {

// The time source of the scheduler: an instant in UTC milliseconds since 1970. The scheduler reads it
// as local wall-clock time; tests pass their own so that they can set "now" without waiting.
using TCronClock = std::function<std::int64_t()>;

inline TCronClock SystemClock()
{
    return [] { return QDateTime::currentMSecsSinceEpoch(); };
}

} // namespace Tarn::Cron
