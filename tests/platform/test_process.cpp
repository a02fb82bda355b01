/*
 * Starts real child processes and follows them from Spawn through their end to Reap. Spawn gives
 * either a pid or an errno, and ChildProcess takes the pid over. An ended child remains a zombie
 * until it is reaped, and its exit code is available only after that. ProcState looks at /proc
 * independently of the class, to tell a zombie from a pid that is gone. The last test covers the
 * splitting of an environment block.
 */
#include "conditions.h"
#include "platform/process.h"
#include "platform/spawn.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace Tarn::Platform;

namespace {

// Gives the state letter of a process, such as "Z" for a zombie, or an empty text once the pid no
// longer exists.
QString ProcState(pid_t pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString text = QString::fromUtf8(stat.readAll());
    // The command name stands in parentheses and may itself hold blanks or a closing parenthesis,
    // so the search runs from the end: "12 (a) b) Z 1" gives "Z".
    return text.mid(text.lastIndexOf(')') + 2, 1);
}

TEST(Spawn, OutputOfTheChildIsAppendedToTheNamedLogFile)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("module.log");
    {
        // The inner block closes this file, so the earlier line is on disk before the child
        // appends to the log.
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier\n");
    }
    SpawnRequest request;
    request.Arguments = {"/bin/sh", "-c", "echo out; echo err >&2; cat; echo end"};
    request.WorkingFolder = dir.path();
    request.OutputFile = log;
    const SpawnResult spawned = Spawn(request);
    ASSERT_EQ(spawned.Error, 0);
    ChildProcess child(spawned.Pid);
    ASSERT_EQ(child.Reap(), 0);

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "earlier\nout\nerr\nend\n") << "stdin is empty, so cat ends at once";
}

TEST(Spawn, ReportsWhyNothingStarted)
{
    QTemporaryDir dir;
    struct Case
    {
        QStringList arguments;
        QString folder;
        int error;
    };
    // The second case names an existing program, so its ENOENT comes from the missing folder.
    const Case cases[] = {
        {{}, dir.path(), ENOENT},
        {{"/bin/true"}, dir.filePath("missing"), ENOENT},
        {{"/no/such/program"}, dir.path(), ENOENT},
        {{"corvane-no-such-program"}, dir.path(), ENOENT},
    };
    for (const Case &c : cases) {
        SpawnRequest request;
        request.Arguments = c.arguments;
        request.WorkingFolder = c.folder;
        const SpawnResult result = Spawn(request);
        EXPECT_EQ(result.Error, c.error) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(result.Pid, -1);
    }
}

TEST(ChildProcess, AnEndedChildKeepsItsPidUntilReaped)
{
    SpawnRequest request;
    request.Arguments = {"/bin/true"};
    request.WorkingFolder = QDir::tempPath();
    const SpawnResult spawned = Spawn(request);
    ASSERT_EQ(spawned.Error, 0);
    ChildProcess child(spawned.Pid);
    EXPECT_EQ(child.Handle(), ProcessHandle(spawned.Pid));

    // This waits for the end without collecting the child, which is why the zombie can still be
    // seen below.
    ASSERT_EQ(child.WaitUntilEnded(), 0);
    EXPECT_EQ(ProcState(spawned.Pid), "Z") << "ended, not yet reaped: the pid cannot be reused";
    ASSERT_EQ(child.Reap(), 0);
    EXPECT_EQ(ProcState(spawned.Pid), "");
}

TEST(ChildProcess, TheExitCodeIsKnownOnceReaped)
{
    const struct
    {
        // A child killed by a signal gives 128 plus the signal number, so SIGTERM, which is 15,
        // reads as 143.
        const char *script;
        int code;
    } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + SIGTERM}};
    for (const auto &c : cases) {
        SpawnRequest request;
        request.Arguments = {"/bin/sh", "-c", c.script};
        request.WorkingFolder = QDir::tempPath();
        const SpawnResult spawned = Spawn(request);
        ASSERT_EQ(spawned.Error, 0);
        ChildProcess child(spawned.Pid);
        ASSERT_EQ(child.WaitUntilEnded(), 0);
        EXPECT_FALSE(child.ExitCode().has_value()) << "not reaped yet";
        ASSERT_EQ(child.Reap(), 0);
        EXPECT_EQ(child.ExitCode(), c.code) << c.script;
    }
}

// Many watched children share one watch: each end is reported once, on the main thread, in whatever order
// they end; a child given up while it runs is still collected once it ends.
TEST(ChildProcess, EachWatchedEndIsReportedOnceAndGivenUpChildrenAreCollected)
{
    // The sleepers outlast the test, so each ends only when it is killed below. EXPECT is used
    // because ASSERT returns without a value, which a lambda that returns a pid cannot do.
    const auto spawnSleeper = [] {
        SpawnRequest request;
        request.Arguments = {"/bin/sleep", "1000"};
        request.WorkingFolder = QDir::tempPath();
        const SpawnResult spawned = Spawn(request);
        EXPECT_EQ(spawned.Error, 0);
        return spawned.Pid;
    };
    constexpr int Watched = 6;
    std::vector<std::unique_ptr<ChildProcess>> children;
    std::vector<int> reports(Watched, 0);
    bool offMain = false;
    for (int i = 0; i < Watched; ++i) {
        children.push_back(std::make_unique<ChildProcess>(spawnSleeper()));
        // The index is captured by value, since the callback runs after this loop has moved on.
        ASSERT_TRUE(children.back()->NotifyWhenEnded([&, i] {
            ++reports[size_t(i)];
            offMain = offMain || QThread::currentThread() != QCoreApplication::instance()->thread();
        }));
    }
    const pid_t givenUp = spawnSleeper();
    // Destroying the object while its child still runs is what gives the child up.
    std::make_unique<ChildProcess>(givenUp).reset();

    // The order differs from the order of spawning, and each report is awaited before the next
    // kill.
    for (const int i : {4, 0, 5, 2, 1, 3}) {
        ASSERT_EQ(::kill(pid_t(children[size_t(i)]->Handle()), SIGKILL), 0);
        ASSERT_TRUE(Tarn::Testing::ServeUntil([&] { return reports[size_t(i)] == 1; }, 10000)) << i;
    }
    ASSERT_EQ(::kill(givenUp, SIGKILL), 0);
    // An empty state means the pid has been reaped; a child that merely ended would still show
    // "Z".
    EXPECT_TRUE(Tarn::Testing::ServeUntil([&] { return ProcState(givenUp).isEmpty(); }, 10000))
        << "still " << ProcState(givenUp).toStdString();
    // Compared only at the end, so that a second report of an earlier child would show up as 2.
    EXPECT_EQ(reports, std::vector<int>(Watched, 1));
    EXPECT_FALSE(offMain);
    // A reported end does not reap the child; that is still left to its owner.
    for (const auto &child : children) {
        EXPECT_EQ(child->Reap(), 0);
    }
}

TEST(EnvironmentBlock, EntriesAreTheNulSeparatedPartsWithoutEmptyOnes)
{
    // The length of 30 is passed because the text holds NULs; without it the conversion would stop
    // after "A=1".
    const QString block = QString::fromUtf16(u"A=1\0PATH=/bin:/usr/bin\0=C:=x\0\0", 30);
    EXPECT_EQ(EnvironmentBlockEntries(block), (QStringList{"A=1", "PATH=/bin:/usr/bin", "=C:=x"}));
    EXPECT_EQ(EnvironmentBlockEntries(QString()), QStringList());
}

} // namespace
