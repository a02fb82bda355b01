/*
 * Checks that an open log file belongs to one holder: a further open, from another process or from
 * this one, is refused without touching the content. TLogger is tested through a forked child,
 * TFileLock directly, and a logger that reopens its own file must keep its hold.
 */
#include "core/log.h"
#include "platform/filelock.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using Tarn::Log::TLogger;
using Tarn::Platform::LockedOpenMode;
using Tarn::Platform::TFileLock;

namespace {

class LockedLog : public ::testing::Test
{
protected:
    QString Path() const { return dir.filePath("general.log"); }

    QByteArray Contents() const
    {
        QFile file(Path());
        // The marker keeps a file that cannot be opened apart from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // What a second copy of the program sees: a separate process opening the same log to empty it.
    // Returns the child's exit status: 0 when it got the file, 1 when it was refused.
    int OpenInSecondProcess(LockedOpenMode mode) const
    {
        // Forked after the first logger has opened the file, so the child competes with a lock its
        // parent holds. It leaves through _exit, which skips the exit handlers and buffers copied
        // from the parent.
        const pid_t child = ::fork();
        if (child == 0) {
            TLogger second;
            const bool refused = !second.Open(Path(), mode).isEmpty();
            if (!refused) {
                second.Write("second copy");
            }
            ::_exit(refused ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child ended by a signal gives -1, which matches neither expected answer.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    QTemporaryDir dir;
};

TEST_F(LockedLog, SecondProcessIsRefusedAndLeavesTheFileAlone)
{
    TLogger first;
    ASSERT_EQ(first.Open(Path(), LockedOpenMode::Append), "");
    first.Write("first copy");
    const QByteArray before = Contents();
    // Emptying must wait until the lock is won, or a refused open would already have erased the
    // holder's entries.
    EXPECT_EQ(OpenInSecondProcess(LockedOpenMode::Empty), 1);
    EXPECT_EQ(OpenInSecondProcess(LockedOpenMode::Append), 1);
    EXPECT_EQ(Contents(), before);
    first.Write("still mine");
    EXPECT_TRUE(Contents().startsWith(before));
    first.Close();
    EXPECT_EQ(OpenInSecondProcess(LockedOpenMode::Append), 0);
    EXPECT_TRUE(Contents().endsWith("] second copy\r\n"));
}

TEST_F(LockedLog, ModesKeepOrEmptyTheFile)
{
    {
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old\r\n");
    }
    TFileLock lock;
    ASSERT_EQ(lock.Open(Path(), LockedOpenMode::Append), "");
    EXPECT_EQ(lock.Append("new\r\n"), "");
    EXPECT_EQ(Contents(), "old\r\nnew\r\n");
    TFileLock other; // a second open in this process is refused too
    EXPECT_NE(other.Open(Path(), LockedOpenMode::Empty), "");
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(Contents(), "old\r\nnew\r\n");
    lock.Close();
    ASSERT_EQ(other.Open(Path(), LockedOpenMode::Empty), "");
    EXPECT_EQ(Contents(), "");
    // A missing folder is an error; it is not created.
    EXPECT_NE(lock.Open(dir.filePath("missing/x.log"), LockedOpenMode::Append), "");
}

TEST_F(LockedLog, ReopeningTheOpenLogKeepsItsLock)
{
    TLogger logger;
    ASSERT_EQ(logger.Open(Path(), LockedOpenMode::Append), "");
    logger.Write("before");
    ASSERT_EQ(logger.Open(Path(), LockedOpenMode::Empty), "");
    EXPECT_EQ(Contents(), "");
    // Asked from another process, because only that shows the lock survived the reopening.
    EXPECT_EQ(OpenInSecondProcess(LockedOpenMode::Append), 1);
    logger.Write("after");
    EXPECT_TRUE(Contents().endsWith("] after\r\n"));
}

} // namespace
