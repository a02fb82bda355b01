/*
 * Checks that a step given to RunOnMain runs on the main thread and that its caller waits for it
 * and receives its exception. Calls from other threads are made on the global pool while the main
 * thread waits in qWaitFor, which keeps processing events. Without that, queued steps would not be
 * run.
 */
#include "core/error.h"
#include "core/runonmain.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>

using Tarn::RunOnMain;

namespace {

// Runs job on a pool thread while the main thread serves its event loop; true once job has finished.
bool OnPoolThread(const std::function<void()> &job)
{
    std::atomic<bool> finished = false;
    QThreadPool::globalInstance()->start([&] {
        job();
        finished = true;
    });
    return QTest::qWaitFor([&] { return finished.load(); }, 10000);
}

TEST(RunOnMain, RunsAtOnceOnTheMainThread)
{
    int runs = 0;
    EXPECT_TRUE(RunOnMain([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
}

TEST(RunOnMain, OtherThreadsWaitUntilTheMainThreadHasRunTheStep)
{
    QThread *ranOn = nullptr;
    bool result = false;
    bool sawTheStepDone = false;
    ASSERT_TRUE(OnPoolThread([&] {
        int value = 0;
        result = RunOnMain([&] {
            ranOn = QThread::currentThread();
            value = 42;
        });
        // Read on the pool thread right after the call: a call that only queued the step could
        // still find 0 here.
        sawTheStepDone = value == 42;
    }));
    EXPECT_TRUE(result);
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
    EXPECT_TRUE(sawTheStepDone);
}

TEST(RunOnMain, AnExceptionOfTheStepReachesTheCaller)
{
    QString caught;
    ASSERT_TRUE(OnPoolThread([&] {
        try {
            RunOnMain([] { throw Tarn::EError("The key \"lang\" does not exist!"); });
        } catch (const Tarn::EError &error) {
            caught = error.Message();
        }
    }));
    EXPECT_EQ(caught, "The key \"lang\" does not exist!");
}

TEST(RunOnMain, ManyThreadsAtOnceEachGetTheirOwnStepRun)
{
    std::atomic<int> sum = 0;
    std::atomic<int> finished = 0;
    constexpr int threads = 16;
    for (int i = 1; i <= threads; ++i) {
        // i is captured by copy because the loop changes it while earlier jobs may still be
        // running.
        QThreadPool::globalInstance()->start([&, i] {
            int mine = 0;
            RunOnMain([&] { mine = i; });
            // Added before finished is raised, so once 16 jobs are counted the sum is complete.
            sum += mine;
            ++finished;
        });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == threads; }, 10000));
    // 1 to 16 add up to 136; a step that did not run would leave its 0 and lower the sum.
    EXPECT_EQ(sum, threads * (threads + 1) / 2);
}

} // namespace
