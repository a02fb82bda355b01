// In a file of its own: once the event loop has ended, it stays ended for the whole process.

#include "core/runonmain.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

using Tarn::RunOnMain;

namespace {

TEST(RunOnMain, GivesUpInsteadOfBlockingOnceTheEventLoopHasEnded)
{
    std::atomic<bool> waiting = false;
    std::atomic<bool> waitingCallReturned = false;
    QTimer::singleShot(0, [&] {
        QThreadPool::globalInstance()->start([&] {
            waiting = true;
            RunOnMain([] {});
            waitingCallReturned = true;
        });
        while (!waiting) {
            QThread::msleep(1);
        }
        QThread::msleep(50); // the pool thread now waits for the main thread, which is about to quit
        QCoreApplication::quit();
    });
    QCoreApplication::exec();

    // Blocks for ever if the call above still waits for the ended loop.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(waitingCallReturned);

    bool ran = true;
    bool result = true;
    QThreadPool::globalInstance()->start([&] {
        ran = false;
        result = RunOnMain([&] { ran = true; });
    });
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(result);
    EXPECT_FALSE(ran);
    // the main thread itself still runs its steps
    EXPECT_TRUE(RunOnMain([] {}));
}

} // namespace
