// The program as the subreaper of its descendants: an orphan comes back to it and is collected once it
// has ended, on the reaper's own thread, while a child it started itself stays unreaped for its owner.

#include "platform/process.h"
#include "platform/spawn.h"
#include "platform/subreaper.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace Tarn::Platform;

namespace {

// Waits without serving any events: the reaper must not need the caller's thread.
bool WaitUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 10000) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// With the owner's ended child still unreaped it hides the orphan from waitid, so the reaper has to
// find the orphan another way.
TEST(OrphanReaper, CollectsAnOrphanThatCameBackAndLeavesOwnChildrenToTheirOwners)
{
    ASSERT_TRUE(BecomeSubreaper());
    OrphanReaper reaper;
    for (const bool ownChildUnreaped : {false, true}) {
        SCOPED_TRACE(ownChildUnreaped ? "own ended child unreaped" : "own child reaped");
        QTemporaryDir dir;
        SpawnRequest request;
        request.Arguments = {"/bin/sh", "-c", "sleep 1000 & echo $! > job.tmp && mv job.tmp job"};
        request.WorkingFolder = dir.path();
        const SpawnResult spawned = Spawn(request);
        ASSERT_EQ(spawned.Error, 0);
        ChildProcess shell(spawned.Pid);
        ASSERT_EQ(shell.WaitUntilEnded(), 0);
        if (!ownChildUnreaped) {
            EXPECT_EQ(shell.Reap(), 0);
        }

        QFile file(dir.filePath("job"));
        ASSERT_TRUE(WaitUntil([&] { return file.exists(); }));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const quint32 orphan = file.readAll().trimmed().toUInt();
        const std::optional<ProcessStat> stat = ReadProcessStat(orphan);
        ASSERT_TRUE(stat.has_value());
        EXPECT_EQ(stat->Parent, quint32(getpid()));

        ASSERT_EQ(kill(pid_t(orphan), SIGKILL), 0);
        EXPECT_TRUE(WaitUntil([&] { return !ReadProcessStat(orphan).has_value(); }));
        if (ownChildUnreaped) {
            const std::optional<ProcessStat> own = ReadProcessStat(quint32(spawned.Pid));
            ASSERT_TRUE(own.has_value());
            EXPECT_TRUE(own->Zombie);
            EXPECT_EQ(shell.Reap(), 0);
        }
    }
}

} // namespace
