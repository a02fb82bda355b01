#include "core/quietqueue.h"

#include "core/globals.h"

namespace Tarn {

namespace {

Variant LastKey(const TAssoc &queue)
{
    return queue.All().empty() ? Variant() : queue.All().back().Key;
}

} // namespace

bool TQuietQueue::Holds(const TAssoc &queue, qint64 now) const
{
    return fQuiet && now < fUntil && fRun == RunNumber && &queue == fQueue && queue.Count() == fCount &&
           LastKey(queue) == fLastKey;
}

void TQuietQueue::BeginScan()
{
    fAllFinished = true;
    fFirstDue = std::numeric_limits<qint64>::max();
}

void TQuietQueue::EndScan(const TAssoc *queue)
{
    if (queue == nullptr) {
        Forget();
        return;
    }
    fQuiet = fAllFinished;
    fRun = RunNumber;
    fQueue = queue;
    fCount = queue->Count();
    fLastKey = LastKey(*queue);
    fUntil = fFirstDue;
}

} // namespace Tarn
