// When a queue that a scan found holding only finished entries may be passed over.

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/quietqueue.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace Tarn;

namespace {

constexpr qint64 Due = 1000;

struct TLearnt
{
    TAssoc queue{true};
    TAssoc twin{true};
    TQuietQueue quiet;

    // A scan of a queue of two finished entries, the first of which may leave at Due.
    TLearnt(bool busy = false)
    {
        for (TAssoc *node : {&queue, &twin}) {
            node->Add(1);
            node->Add(2);
        }
        quiet.BeginScan(queue);
        quiet.Finished(Due + 500);
        quiet.Finished(Due);
        if (busy) {
            quiet.Busy();
        }
        quiet.EndScan(&queue);
    }
};

TEST(QuietQueue, HoldsUntilTheFirstMayLeaveAndWhileTheQueueIsTheSame)
{
    const struct
    {
        const char *what;
        bool busy;
        std::function<bool(TLearnt &)> holds;
        bool expected;
    } cases[] = {
        {"before the first may leave", false, [](TLearnt &l) { return l.quiet.Holds(l.queue, Due - 1); },
         true},
        {"once it may", false, [](TLearnt &l) { return l.quiet.Holds(l.queue, Due); }, false},
        {"an entry still needed work", true, [](TLearnt &l) { return l.quiet.Holds(l.queue, 0); }, false},
        {"an entry was added", false,
         [](TLearnt &l) {
             l.queue.Add(3);
             return l.quiet.Holds(l.queue, 0);
         },
         false},
        {"an entry was removed", false,
         [](TLearnt &l) {
             l.queue.Remove(1);
             return l.quiet.Holds(l.queue, 0);
         },
         false},
        {"another node with the same entries", false, [](TLearnt &l) { return l.quiet.Holds(l.twin, 0); },
         false},
        {"a new run, whose ids start again", false,
         [](TLearnt &l) {
             ++RunNumber;
             return l.quiet.Holds(l.queue, 0);
         },
         false},
        {"forgotten", false,
         [](TLearnt &l) {
             l.quiet.Forget();
             return l.quiet.Holds(l.queue, 0);
         },
         false},
    };
    for (const auto &c : cases) {
        TLearnt learnt(c.busy);
        EXPECT_EQ(c.holds(learnt), c.expected) << c.what;
    }
}

TEST(QuietQueue, AQueueWithNothingThatMayLeaveHoldsWhileItIsTheSame)
{
    TAssoc queue(true);
    queue.Add(1);
    TQuietQueue quiet;
    EXPECT_FALSE(quiet.Holds(queue, 0)) << "nothing learnt yet";
    quiet.BeginScan(queue);
    quiet.EndScan(&queue);
    EXPECT_TRUE(quiet.Holds(queue, std::numeric_limits<qint64>::max() - 1));
}

// A pass in slices ends its scan turns of the event loop later: what was added meanwhile, after the
// entries it stepped, is not known to be finished. A removal of an entry it has passed changes nothing.
TEST(QuietQueue, AnEntryAddedDuringTheScanKeepsTheQueueBusy)
{
    for (const bool added : {true, false}) {
        TAssoc queue(true);
        queue.Add(1);
        queue.Add(2);
        TQuietQueue quiet;
        quiet.BeginScan(queue);
        queue.Remove(1);
        if (added) {
            queue.Add(3);
        }
        quiet.EndScan(&queue);
        EXPECT_EQ(quiet.Holds(queue, 0), !added) << (added ? "added" : "only removed");
    }
}

} // namespace
