// Groups of file tasks on the threads they share: a group waits for its own tasks, those they start
// included, and for no other group's.

#include "core/filepool.h"

#include <QThread>
#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Tarn;
using namespace std::chrono_literals;

namespace {

constexpr auto Generous = 30s;

TEST(FilePool, AGroupWaitsForTheTasksItsTasksStart)
{
    std::atomic<int> ended = 0;
    TFilePool group;
    for (int i = 0; i < 40; ++i) {
        group.Run(TFilePool::UnknownCount, [&group, &ended] {
            group.Run(TFilePool::UnknownCount, [&ended] {
                // The pause makes it likely that inner tasks still run when their outer tasks have
                // ended, so a group counting just the outer ones would return before 40 + 40 = 80.
                std::this_thread::sleep_for(1ms);
                ++ended;
            });
            ++ended;
        });
    }
    group.WaitForDone();
    EXPECT_EQ(ended, 80);
}

TEST(FilePool, AGroupDoesNotWaitForAnotherGroupsTask)
{
    // On a single thread the blocked task would hold it until the release, and the other group's
    // task could not start however well the groups are kept apart.
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one thread runs the groups' tasks one after another";
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TFilePool blocked;
    std::atomic<bool> blockedRan = false;
    blocked.Run(TFilePool::UnknownCount, [released, &blockedRan] {
        released.wait();
        blockedRan = true;
    });

    std::promise<void> waited;
    std::future<void> otherDone = waited.get_future();
    // WaitForDone takes no time limit here, so it runs on a thread of its own while the test waits
    // on a future, which can time out.
    std::thread waiter([&waited] {
        TFilePool other;
        std::atomic<bool> ran = false;
        other.Run(TFilePool::UnknownCount, [&ran] { ran = true; });
        other.WaitForDone();
        EXPECT_TRUE(ran);
        waited.set_value();
    });
    // Checked only at the end: the release and the join must happen on failure too, since
    // destroying a joinable std::thread ends the program and the blocked task would stay waiting.
    const bool otherEnded = otherDone.wait_for(Generous) == std::future_status::ready;
    release.set_value();
    waiter.join();
    blocked.WaitForDone();
    EXPECT_TRUE(otherEnded);
    EXPECT_TRUE(blockedRan);
}

TEST(FilePool, FewItemsRunOnTheCallingThreadAndRaiseThroughTheFuture)
{
    TFilePool group;
    const std::thread::id caller = std::this_thread::get_id();
    std::future<std::thread::id> few =
        group.Submit(TFilePool::FewItems, [] { return std::this_thread::get_id(); });
    EXPECT_EQ(few.get(), caller);
    // The exception is stored in the future and comes out at get(), not at Submit.
    std::future<int> raised =
        group.Submit(TFilePool::UnknownCount, []() -> int { throw std::runtime_error("unreadable"); });
    EXPECT_THROW(raised.get(), std::runtime_error);
}

// Every thread of the pool shares a piece of work at once: none may wait for an item that no thread is
// left to take.
TEST(FilePool, SharedWorkRunsEachItemOnceAlsoWhileEveryThreadShares)
{
    constexpr int Items = 300;
    struct TState
    {
        std::vector<std::array<std::atomic<int>, Items>> runs;
        std::promise<void> ended;
    };
    // Two more sharing tasks than the ideal thread count, so that on a pool of that size all
    // threads can be inside Share at once.
    const int sharers = QThread::idealThreadCount() + 2;
    // Held by shared_ptr because the detached thread may outlive the test: if the timed wait
    // fails, the test returns while tasks still count into it.
    auto state = std::make_shared<TState>();
    // Built at full size and moved in, because atomics can be neither copied nor moved, which
    // resize would need.
    state->runs = std::vector<std::array<std::atomic<int>, Items>>(std::size_t(sharers));
    std::future<void> ended = state->ended.get_future();
    std::thread([state, sharers] {
        TFilePool group;
        for (int s = 0; s < sharers; ++s) {
            group.Run(TFilePool::UnknownCount, [state, s] {
                TFilePool::Share(Items, [&runs = state->runs[std::size_t(s)]](qsizetype i) {
                    ++runs[std::size_t(i)];
                    std::this_thread::sleep_for(100us);
                });
            });
        }
        group.WaitForDone();
        state->ended.set_value();
    }).detach();
    ASSERT_EQ(ended.wait_for(Generous), std::future_status::ready);
    for (const auto &runs : state->runs)
        for (const std::atomic<int> &count : runs)
            EXPECT_EQ(count, 1);
}

TEST(FilePool, SharedWorkRaisesWhatItsLowestFailingItemRaisedOnceEveryItemRan)
{
    constexpr int Items = 200;
    std::array<std::atomic<int>, Items> runs{};
    try {
        TFilePool::Share(Items, [&runs](qsizetype i) {
            ++runs[std::size_t(i)];
            std::this_thread::sleep_for(100us);
            // Items 37, 87, 137 and 187 throw; whichever is reached first in time, 37 must be the
            // one reported.
            if (i % 50 == 37)
                throw std::runtime_error(std::to_string(i));
        });
        ADD_FAILURE() << "nothing was raised";
    } catch (const std::runtime_error &raised) {
        EXPECT_STREQ(raised.what(), "37");
    }
    for (const std::atomic<int> &count : runs)
        EXPECT_EQ(count, 1);
}

} // namespace
