/*
 * Starts programs through a keeper process and checks what comes back to the caller: output, exit
 * code and start errors. SpawnKept returns the keeper's pid, so reaping that pid yields the
 * module's exit code as the keeper passed it on.
 */
#include "files.h"
#include "platform/process.h"
#include "platform/spawn.h"

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>

using namespace Tarn::Platform;

namespace {

// Spawns arguments through the keeper with output into log; the keeper's pid, or -1 with error set.
SpawnResult SpawnKept(const QStringList &arguments, const QString &log)
{
    SpawnRequest request;
    request.Arguments = arguments;
    request.WorkingFolder = QDir::tempPath();
    request.OutputFile = log;
    request.Keeper = QStringLiteral(CORVANE_KEEPER);
    return Spawn(request);
}

// The module's process leads a session of its own, blocks and ignores no signal although the keeper
// blocks and ignores some, and the keeper ends with its exit code.
TEST(Keeper, TheModuleRunsInASessionOfItsOwnWithDefaultSignalsAndGivesItsExitCode)
{
    // An all-zero mask means that no signal is blocked or ignored. In the shell case $1 and $6 are
    // the pid and the session id from the stat line, which are equal only in a session leader; the
    // name "sh" holds no blank that would shift the words.
    QTemporaryDir dir;
    const struct
    {
        QStringList arguments;
        QByteArray output;
        int code;
    } cases[] = {
        {{"/bin/grep", "-E", "^(SigBlk|SigIgn)", "/proc/self/status"},
         "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n",
         0},
        {{"/bin/sh", "-c", "set -- $(cat /proc/$$/stat); [ \"$1\" = \"$6\" ] && echo leader; exit 3"},
         "leader\n",
         3},
    };
    int n = 0;
    for (const auto &c : cases) {
        // Each case gets its own log, since output is appended and would otherwise mix with the
        // previous case.
        const QString log = dir.filePath(QString("module%1.log").arg(++n));
        const SpawnResult spawned = SpawnKept(c.arguments, log);
        ASSERT_EQ(spawned.Error, 0) << c.arguments.join(' ').toStdString();
        ChildProcess keeper(spawned.Pid);
        ASSERT_EQ(keeper.Reap(), 0);
        EXPECT_EQ(keeper.ExitCode(), c.code) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(Tarn::Testing::ReadBytes(log).toStdString(), c.output.toStdString())
            << c.arguments.join(' ').toStdString();
    }
}

TEST(Keeper, ReportsWhyTheProgramDidNotStart)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain");
    ASSERT_TRUE(Tarn::Testing::WriteBytes(plain, "#!/bin/sh\necho never\n"));
    const struct
    {
        QString program;
        int error;
    } cases[] = {
        {dir.filePath("missing"), ENOENT},
        {plain, EACCES},
        {dir.path(), EACCES},
    };
    for (const auto &c : cases) {
        const SpawnResult spawned = SpawnKept({c.program}, dir.filePath("module.log"));
        // The program's own errno has to arrive here although a keeper stands between; with a pid
        // of -1 there is nothing to reap.
        EXPECT_EQ(spawned.Error, c.error) << c.program.toStdString();
        EXPECT_EQ(spawned.Pid, -1) << c.program.toStdString();
    }
    EXPECT_EQ(Tarn::Testing::ReadBytes(dir.filePath("module.log")), QByteArray())
        << "nothing of the program ran";
}

} // namespace
