/*
 * Exercises the single-instance lock on two levels: taking and releasing a named mutex in the
 * platform layer, and the start-up checks built on it. A check that keeps the mutex leaves its
 * handle in the shared MutexHandle. The tests that keep one release it and put NoInstanceHandle
 * back, so the next test does not start with a stale handle.
 */
#include "app/instance.h"
#include "app/mainwindow.h"
#include "platform/singleinstance.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using namespace Tarn;

namespace {

// The process id keeps two runs at the same time from sharing a lock: process 4711 with "one"
// gives "test-4711-one".
QString UniqueName(const char *what)
{
    return QStringLiteral("test-%1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QString::fromLatin1(what));
}

TEST(StartupInstance, OnlyOneHolderAtATime)
{
    const QString name = UniqueName("one");
    EXPECT_TRUE(Starter::Process_IsSingleInstance(name, false));
    EXPECT_TRUE(Starter::Process_IsSingleInstance(name, false)) << "released again without KeepMutex";

    // Passing true keeps the mutex, and from then on even this same process cannot take it a
    // second time.
    ASSERT_TRUE(Starter::Process_IsSingleInstance(name, true));
    EXPECT_EQ(Platform::TakeInstanceMutex(name), Platform::NoInstanceHandle);
    EXPECT_FALSE(Starter::Process_IsSingleInstance(name, false));
    Platform::ReleaseInstanceMutex(MutexHandle);
    MutexHandle = Platform::NoInstanceHandle;
    EXPECT_TRUE(Starter::Process_IsSingleInstance(name, false));
}

TEST(StartupInstance, NamesTooLongForASocketAddressStayDistinct)
{
    // The two names differ only in their last character, after 300 equal ones, so cutting them to
    // a fixed length would make them collide.
    const QString common(300, u'x');
    const int first = Platform::TakeInstanceMutex(common + u'1');
    ASSERT_NE(first, Platform::NoInstanceHandle);
    EXPECT_TRUE(Starter::Process_IsSingleInstance(common + u'2', false));
    EXPECT_FALSE(Starter::Process_IsSingleInstance(common + u'1', false));
    Platform::ReleaseInstanceMutex(first);
}

TEST(StartupInstance, WaitsForTheHolderToEndAndGivesUpAfterTheLimit)
{
    const QString name = UniqueName("wait");
    const int holder = Platform::TakeInstanceMutex(name);
    ASSERT_NE(holder, Platform::NoInstanceHandle);
    // The holder is still there when the limit of 50 runs out, so the wait ends with false.
    EXPECT_FALSE(Starter::WaitForSingleInstance(name, 10, 50));

    // Released a little later, so that the call below has begun to wait.
    std::thread ending([holder] {
        QThread::msleep(60);
        Platform::ReleaseInstanceMutex(holder);
    });
    EXPECT_TRUE(Starter::WaitForSingleInstance(name, 10, 30000));
    ending.join();
    EXPECT_EQ(Platform::TakeInstanceMutex(name), Platform::NoInstanceHandle) << "kept once taken";
    Platform::ReleaseInstanceMutex(MutexHandle);
    MutexHandle = Platform::NoInstanceHandle;
}

} // namespace
