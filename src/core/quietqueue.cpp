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

void TQuietQueue::BeginScan(const TAssoc &queue)
{
    fScanned = &queue;
    fScannedLastKey = LastKey(queue);
    fAllFinished = true;
    fFirstDue = std::numeric_limits<qint64>::max();
}

void TQuietQueue::EndScan(const TAssoc *queue)
{
    if (queue == nullptr) {
        Forget();
        return;
    }
    // Entries are added after all others: one added during the scan is the last one now.
    fQuiet = fAllFinished && queue == fScanned && LastKey(*queue) == fScannedLastKey;
    fRun = RunNumber;
    fQueue = queue;
    fCount = queue->Count();
    fLastKey = LastKey(*queue);
    fUntil = fFirstDue;
}

} // namespace Tarn
