// The program as the subreaper of its descendants: an orphan comes back to it and is collected once it
// has ended, while a child it started itself stays unreaped for its owner.

#include "conditions.h"
#include "platform/process.h"
#include "platform/spawn.h"
#include "platform/subreaper.h"

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Tarn::Platform;
using Tarn::Testing::ServeUntil;

namespace {

TEST(OrphanReaper, CollectsAnOrphanThatCameBackAndLeavesOwnChildrenToTheirOwners)
{
    ASSERT_TRUE(BecomeSubreaper());
    OrphanReaper reaper;
    QTemporaryDir dir;
    SpawnRequest request;
    request.Arguments = {"/bin/sh", "-c", "sleep 1000 & echo $! > job.tmp && mv job.tmp job"};
    request.WorkingFolder = dir.path();
    const SpawnResult spawned = Spawn(request);
    ASSERT_EQ(spawned.Error, 0);
    ChildProcess shell(spawned.Pid);
    ASSERT_EQ(shell.WaitUntilEnded(), 0);

    QFile file(dir.filePath("job"));
    ASSERT_TRUE(ServeUntil([&] { return file.exists(); }, 10000));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const quint32 orphan = file.readAll().trimmed().toUInt();
    const std::optional<ProcessStat> stat = ReadProcessStat(orphan);
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->Parent, quint32(getpid()));

    ASSERT_EQ(kill(pid_t(orphan), SIGKILL), 0);
    EXPECT_TRUE(ServeUntil([&] { return !ReadProcessStat(orphan).has_value(); }, 10000));
    const std::optional<ProcessStat> own = ReadProcessStat(quint32(spawned.Pid));
    ASSERT_TRUE(own.has_value());
    EXPECT_TRUE(own->Zombie);
    EXPECT_EQ(shell.Reap(), 0);
}

} // namespace
