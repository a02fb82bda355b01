/*
 * Gives the system time plus a shared offset in milliseconds, which Advance adds to and Reset
 * clears. The offset is atomic, so threads may read and move it concurrently.
 */
#include "core/clock.h"

#include <atomic>

namespace Tarn::Clock {

namespace {

std::atomic<qint64> gAheadMs{0};

} // namespace

qint64 NowMs()
{
    return QDateTime::currentMSecsSinceEpoch() + gAheadMs.load(std::memory_order_relaxed);
}

QDateTime Now()
{
    return QDateTime::fromMSecsSinceEpoch(NowMs());
}

QDateTime NowUtc()
{
    return QDateTime::fromMSecsSinceEpoch(NowMs(), Qt::UTC);
}

void Advance(qint64 ms)
{
    gAheadMs.fetch_add(ms, std::memory_order_relaxed);
}

void Reset()
{
    gAheadMs.store(0, std::memory_order_relaxed);
}

} // namespace Tarn::Clock
