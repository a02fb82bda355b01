// In a file of its own: once the event loop has ended, it stays ended for the whole process.

#include "core/runonmain.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

using Tarn::RunOnMain;

namespace {

// Ends the event loop when the first call from another thread reaches it, without running that call.
class QuitOnQueuedCall : public QObject
{
protected:
    bool eventFilter(QObject *target, QEvent *event) override
    {
        if (target != QCoreApplication::instance() || event->type() != QEvent::MetaCall)
            return false;
        QCoreApplication::quit();
        return true;
    }
};

TEST(RunOnMain, GivesUpInsteadOfBlockingOnceTheEventLoopHasEnded)
{
    std::atomic<bool> waitingCallReturned = false;
    std::atomic<bool> waitingCallRan = true;
    QuitOnQueuedCall quitter;
    QTimer::singleShot(0, [&] {
        QCoreApplication::instance()->installEventFilter(&quitter);
        QThreadPool::globalInstance()->start([&] {
            waitingCallRan = RunOnMain([] {});
            waitingCallReturned = true;
        });
    });
    QCoreApplication::exec();
    QCoreApplication::instance()->removeEventFilter(&quitter);

    // Blocks for ever if the call above still waits for the ended loop.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(waitingCallReturned);
    EXPECT_FALSE(waitingCallRan) << "the call was waiting when the loop ended: it is given up";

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
