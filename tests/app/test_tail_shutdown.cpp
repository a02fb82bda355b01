/*
 * Drives Starter::CloseProgram from prepared global state and checks what is left in the globals,
 * the hosts file and the general log. The fixture fills App, creates the scheduler and Core and
 * sets RunState to an exit; a test then decides who holds the lock file and what the thread pool
 * is doing before it closes the program. TearDown has to undo what the shutdown leaves behind,
 * because the globals outlive a single test.
 */
#include "app/mainwindow.h"
#include "app/shutdown.h"
#include "core/runonmain.h"
#include "files.h"
#include "platform/filelock.h"
#include "projects/hostsblock.h"
#include "tail_fixture.h"
#include "tasks/cron.h"
#include "tasks/tasks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>

using namespace Tarn;

namespace {

// One foreign line ahead of a marked block. The tests compare the whole file, so a removal must
// give back exactly the first line, and a shutdown that may not touch the file must leave all
// four.
const QByteArray HostsWithBlock = "127.0.0.1 localhost\n"
                                  "# CORVANE: START OF THE LIST\n"
                                  "127.127.127.127 corvane\n"
                                  "# CORVANE: END OF THE LIST\n";

// The lock is not taken here: a test that wants to be the copy holding it opens lockfs itself.
class Shutdown : public Testing::TTailTest
{
protected:
    void SetUp() override
    {
        TTailTest::SetUp();
        QDir().mkpath(root_dir + "/temp");
        QDir().mkpath(root_dir + "/data");
        QFile hosts(root_dir + "/data/hosts");
        // A fatal failure here ends SetUp; googletest then skips the test body but still calls
        // TearDown.
        ASSERT_TRUE(hosts.open(QIODevice::WriteOnly));
        hosts.write(HostsWithBlock);
        hosts.close();

        // These keys get a text made of the key and the word text. The exit message gets wording
        // of its own, which the log is searched for.
        AddLang({"err_failed_change_hosts", "err_clear_dns_cache"});
        (*App)["lang"].Add("exiting_program", "Exiting the program");
        (*App)["const"].Add("hostsfile", root_dir + "/data/hosts");
        (*App)["settings"]["general"].Add("use_hosts_file", true);
        Fonts = std::make_unique<TAssoc>(false);
        Tasks::ChronScheduler = new Cron::TCron;
        Core = new TCore;
        RunState = ExitRequested;
    }
    void TearDown() override
    {
        delete Core;
        Core = nullptr;
        // CloseProgram may already have freed the scheduler and set the pointer to null; delete on
        // null does nothing.
        delete Tasks::ChronScheduler;
        Tasks::ChronScheduler = nullptr;
        lockfs.reset();
        // The shutdown leaves calls to the main thread refused, so they are let in again for the
        // next test in this process.
        AcceptMainCalls();
        TTailTest::TearDown();
    }

    QString LockFile() const { return root_dir + "/temp/Corvane.lock"; }
};

} // namespace

TEST_F(Shutdown, AppSettingExistsWalksThePathWithoutCreatingNodes)
{
    // An empty path exists as long as App does. The last row goes one step below a plain value,
    // which must answer false and not fail.
    const struct
    {
        QStringList keys;
        bool exists;
    } cases[] = {
        {{}, true},
        {{"settings"}, true},
        {{"settings", "general", "use_hosts_file"}, true},
        {{"settings", "general", "missing"}, false},
        {{"missing", "general"}, false},
        {{"lang", "exiting_program", "deeper"}, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Starter::AppSettingExists(c.keys), c.exists) << c.keys.join('.').toStdString();
    }
    // The table has just asked for this key, so a lookup that creates what it misses would show
    // here.
    EXPECT_FALSE((*App)["settings"]["general"].IsSet("missing"));
    // Even the empty path, true a moment ago, is false once App is gone.
    App.reset();
    EXPECT_FALSE(Starter::AppSettingExists({}));
}

TEST_F(Shutdown, TheCopyThatHeldTheLockRemovesTheHostsBlockAndTheLockFile)
{
    lockfs = std::make_unique<Platform::TFileLock>();
    // Open answers with an error text; an empty one means the lock is held.
    ASSERT_EQ(lockfs->Open(LockFile(), Platform::LockedOpenMode::Empty), "");

    Starter::CloseProgram();

    // Both marker lines go with the block, and the line ahead of it stays byte for byte.
    EXPECT_EQ(Testing::ReadBytes(root_dir + "/data/hosts"), "127.0.0.1 localhost\n");
    EXPECT_FALSE(QFile::exists(LockFile()));
    EXPECT_FALSE(lockfs);
    EXPECT_TRUE(can_exit);
    EXPECT_FALSE(App);
    EXPECT_FALSE(Fonts);
    EXPECT_EQ(Tasks::ChronScheduler, nullptr);
    EXPECT_TRUE(GeneralLog().contains("Exiting the program"));
}

// The event loop no longer runs: the shutdown finishes the rewrite itself, and removes the block only
// after it. A large file makes the finish show in the log.
TEST_F(Shutdown, ARewriteInFlightIsReportedAndItsBlockRemovedAfterIt)
{
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "the thread sanitizer slows the large rewrite past the shutdown's wait for the pool";
#endif
    lockfs = std::make_unique<Platform::TFileLock>();
    ASSERT_EQ(lockfs->Open(LockFile(), Platform::LockedOpenMode::Empty), "");
    AddLang({"hosts_100k_warning"});
    QByteArray lines;
    // The bound is inclusive: 0 to 100000 makes 100001 lines.
    for (int i = 0; i <= 100000; ++i) {
        lines += "10.1.0.1 host" + QByteArray::number(i) + ".lan\n";
    }
    ASSERT_TRUE(Testing::WriteBytes(root_dir + "/data/hosts", lines));
    // This entry gives the rewrite something to add. The file must still end up equal to lines, so
    // neither the entry nor its block may remain.
    HOSTS::Add_Hosts("a.test", "127.0.0.2", 0);

    // No events are processed between the two calls, so the rewrite cannot be finished by the
    // event loop before the shutdown begins.
    HOSTS::Update_Hosts();
    Starter::CloseProgram();

    EXPECT_EQ(Testing::ReadBytes(root_dir + "/data/hosts"), lines);
    EXPECT_EQ(GeneralLog().count("hosts_100k_warning text"), 1);
    // The pool's own call to finish it comes once App is gone and leaves it alone.
    QCoreApplication::processEvents();
}

TEST_F(Shutdown, ACopyThatNeverHeldTheLockLeavesTheRunningCopysBlockAndLock)
{
    // A local lock object plays the other copy. lockfs stays empty, and that is what tells
    // CloseProgram to leave both files alone.
    Platform::TFileLock runningCopy;
    ASSERT_EQ(runningCopy.Open(LockFile(), Platform::LockedOpenMode::Empty), "");

    Starter::CloseProgram();

    EXPECT_EQ(Testing::ReadBytes(root_dir + "/data/hosts"), HostsWithBlock);
    EXPECT_TRUE(QFile::exists(LockFile()));
    EXPECT_TRUE(can_exit);
}

TEST_F(Shutdown, PoolTasksAreRefusedTheMainThreadAndEndBeforeAppIsFreed)
{
    // Each flag starts at the opposite of its expected value, so a task that never ran cannot pass
    // the test.
    std::atomic<bool> waitingCallRan = true;
    std::atomic<bool> laterCallRan = true;
    std::atomic<bool> sawApp = false;
    std::atomic<bool> ended = false;
    QThreadPool::globalInstance()->start([&] {
        // The main thread is busy with the shutdown from here on: this call waits until it is given up.
        waitingCallRan = RunOnMain([] { (*App)["touched"].SetVal(true); });
        // The first call is given up while it waits; this one is made after the refusal and must
        // be refused as well instead of waiting.
        laterCallRan = RunOnMain([] { (*App)["touched"].SetVal(true); });
        QThread::msleep(100); // still busy with its own work once refused
        // App is read after the pause: a shutdown that did not wait for the task would have reset
        // it by then.
        sawApp = App != nullptr;
        ended = true;
    });

    Starter::CloseProgram();

    EXPECT_TRUE(ended) << "shutdown returned before the pool's task had ended";
    EXPECT_FALSE(waitingCallRan);
    EXPECT_FALSE(laterCallRan);
    EXPECT_TRUE(sawApp) << "App was freed while the task still ran";
    EXPECT_FALSE(App);
}

TEST_F(Shutdown, APoolTaskThatDoesNotEndDoesNotHoldTheExit)
{
    std::atomic<bool> release = false;
    QThreadPool::globalInstance()->start([&] {
        while (!release) {
            QThread::msleep(10);
        }
    });
    Starter::CloseProgram();
    EXPECT_FALSE(App);
    EXPECT_TRUE(can_exit);
    // The task is let go only after CloseProgram has returned. Waiting for it keeps the local flag
    // alive as long as the task reads it.
    release = true;
    QThreadPool::globalInstance()->waitForDone();
}

TEST_F(Shutdown, AStartThatFailedBeforeTheSettingsClosesWithoutErrors)
{
    // An empty App has neither the settings, the hosts path nor the exit text, so the file stays
    // as it is and no exit message is logged.
    App = std::make_unique<TAssoc>(true);
    Starter::CloseProgram();
    EXPECT_EQ(Testing::ReadBytes(root_dir + "/data/hosts"), HostsWithBlock);
    EXPECT_FALSE(GeneralLog().contains("Exiting"));
    EXPECT_TRUE(can_exit);
}
