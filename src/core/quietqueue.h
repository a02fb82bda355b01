#pragma once

// What the last scan of a queue of the data tree learnt: that it held only finished entries, and when
// the first of them may be removed. Until then a scan would find nothing to do, as long as the queue is
// the same node with the same number of entries and the same last one: an entry needs work only when it
// is added (after all others, under a new id of the run), never once it is finished. The main tick skips its
// scans of a quiet queue; with thousands of finished entries kept for minutes, those scans were most of the
// program's idle CPU.

#include "core/assocarrays.h"

#include <QtGlobal>
#include <cstdint>
#include <limits>

namespace Tarn {

class TQuietQueue
{
public:
    // Before a tick's scan: true when the scan may be skipped.
    bool Holds(const TAssoc &queue, qint64 now) const;

    // During a scan: an entry that still needs work, or a finished one that may be removed at dueMs.
    void Busy() { fAllFinished = false; }
    void Finished(qint64 dueMs) { fFirstDue = qMin(fFirstDue, dueMs); }
    // Before and after a scan of queue; nullptr when the queue went during the scan: nothing is learnt.
    // A scan that spans turns of the event loop learns nothing either when an entry was added meanwhile,
    // which it may not have seen.
    void BeginScan(const TAssoc &queue);
    void EndScan(const TAssoc *queue);
    // Something the scans do not see changed: the next one runs.
    void Forget() { fQuiet = false; }

private:
    bool fAllFinished = false;
    qint64 fFirstDue = std::numeric_limits<qint64>::max();
    bool fQuiet = false;
    std::uint64_t fRun = 0;
    const TAssoc *fQueue = nullptr;
    const TAssoc *fScanned = nullptr;
    Variant fScannedLastKey;
    qint32 fCount = 0;
    Variant fLastKey;
    qint64 fUntil = 0;
};

} // namespace Tarn
