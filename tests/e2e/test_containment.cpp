// Every process a module starts ends with the module: a module whose script leaves a daemon with an
// empty environment, a setsid double fork and a child that ignores SIGINT and SIGTERM, and whose main
// process may end by itself, leaves nothing after "off", after its own end, after "exit", and after the
// program was killed and started again.

#include "conditions.h"
#include "e2efixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tarn::E2E;
using Tarn::Testing::ServeUntil;

namespace {

constexpr int StartTimeout = 60000;
// The module's whole tree once it runs: its main process, the reader it waits for and the three
// processes it leaves.
constexpr qsizetype TreeSize = 5;

const QByteArray Script = R"(#!/bin/bash
# Leaves (a) a daemon without any environment, (b) a setsid double fork, (c) a child that ignores
# SIGINT and SIGTERM; ends by itself (d) once a line arrives on its fifo, else on SIGINT. Like a server
# that calls setsid() itself (php-fpm does), its main process then tries to leave its group: Ctrl+C
# reaches it only when it leads its group, so that setsid forks and waits for its child.
dir=${0%/*}
( env -i setsid "$dir/nap" 1000 & )
( setsid "$dir/nap" 1001 & )
( trap '' INT TERM; exec "$dir/nap" 1002 ) &
exec setsid -w bash -c 'read -r line < "$1/end.fifo"; exit 3' reader "$dir"
)";

bool Alive(quint32 pid)
{
    const QString stat = ReadText(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.isEmpty() && stat.mid(stat.lastIndexOf(u')') + 2, 1) != "Z";
}

class Containment : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
        ASSERT_TRUE(copy.CopyFolder("modules/heartbeat", "modules/trap"));
        ASSERT_TRUE(copy.CopyFolder("config/heartbeat", "config/trap"));
        ASSERT_TRUE(QDir(copy.Path("modules/trap/corvane_data/lang")).removeRecursively());
        ASSERT_TRUE(QFile::remove(copy.Path("modules/trap/corvane_data/menu.ini")));
        ASSERT_TRUE(copy.Write("modules/trap/bin/heartbeat", Script));
        // Its own end is restarted, not counted as a crash loop.
        const QString profile = "config/trap/default/settings.ini";
        ASSERT_TRUE(
            copy.Write(profile, copy.Read(profile).replace("[main]\r\n", "[main]\r\nprobation = 0\r\n")));
        // The processes it leaves run a program of the module's folder, so they are found by it.
        ASSERT_TRUE(QFile::copy("/bin/sleep", copy.Path("modules/trap/bin/nap")));
        ASSERT_EQ(::mkfifo(QFile::encodeName(copy.Path("modules/trap/bin/end.fifo")).constData(), 0600), 0);
        // Only the module under test runs.
        for (const char *other : {"heartbeat", "nginx", "php"}) {
            const QString state = QStringLiteral("config/%1/module.ini").arg(QLatin1String(other));
            ASSERT_TRUE(copy.Write(state, copy.Read(state).replace("enabled = 1", "enabled = 0")));
        }
    }

    // The module's processes as pids; its keeper (the lock file's process) is looked at on its own.
    QSet<quint32> Tree() const
    {
        QSet<quint32> pids;
        for (const QString &process : ProcessesInside(copy.Path("modules/trap"))) {
            const quint32 pid = process.section(u' ', 0, 0).toUInt();
            if (Alive(pid)) {
                pids.insert(pid);
            }
        }
        return pids;
    }

    quint32 LockedPid() const
    {
        static const QRegularExpression pid(QStringLiteral("^pid=(\\d+)$"),
                                            QRegularExpression::MultilineOption);
        return pid.match(QString::fromUtf8(copy.Read("temp/trap.lock"))).captured(1).toUInt();
    }

    // Waits until a whole tree runs that shares no process with before; its pids.
    QSet<quint32> AwaitNewTree(const QSet<quint32> &before, TRunningProgram &program)
    {
        QSet<quint32> tree;
        const bool ran = ServeUntil(
            [&] {
                tree = Tree();
                return (tree.size() == TreeSize && !tree.intersects(before) && LockedPid() != 0) ||
                       !program.Running();
            },
            StartTimeout);
        EXPECT_TRUE(ran && program.Running()) << GeneralLog();
        EXPECT_EQ(tree.size(), TreeSize) << GeneralLog();
        return tree;
    }

    // Waits until none of the pids and no process of the module are left, and the lock file is gone.
    void ExpectGone(const QSet<quint32> &pids, quint32 keeper, const char *after)
    {
        const auto gone = [&] {
            for (const quint32 pid : pids) {
                if (Alive(pid)) {
                    return false;
                }
            }
            return Tree().isEmpty() && !Alive(keeper) && !QFile::exists(copy.Path("temp/trap.lock"));
        };
        EXPECT_TRUE(ServeUntil(gone, StartTimeout))
            << after << ": left " << ProcessesInside(copy.Path("modules/trap")).join(u'\n').toStdString()
            << (Alive(keeper) ? " and the keeper" : "") << GeneralLog();
    }

    // Ends the script's read: the module's main process ends by itself.
    bool EndScript() const
    {
        const QByteArray fifo = QFile::encodeName(copy.Path("modules/trap/bin/end.fifo"));
        return ServeUntil(
            [&] {
                const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) {
                    return false;
                }
                const bool written = ::write(fd, "end\n", 4) == 4;
                ::close(fd);
                return written;
            },
            StartTimeout);
    }

    std::string GeneralLog() const { return "\n" + ReadText(copy.Path("logs/general.log")).toStdString(); }

    TInstallationCopy copy;
};

TEST_F(Containment, NothingOfTheModuleOutlivesItsStopItsOwnEndTheExitOrAKilledProgram)
{
    {
        TRunningProgram program(copy.Program());
        QSet<quint32> tree = AwaitNewTree({}, program);
        quint32 keeper = LockedPid();

        ASSERT_EQ(Cvn(copy, {"off", "trap"}).first, 0);
        ExpectGone(tree, keeper, "off");
        EXPECT_FALSE(ReadText(copy.Path("logs/general.log")).contains("trap: The module does not respond"))
            << "Ctrl+C did not reach the module" << GeneralLog();

        ASSERT_EQ(Cvn(copy, {"on", "trap"}).first, 0);
        tree = AwaitNewTree(tree, program);
        keeper = LockedPid();
        // The main process ends by itself: what it left is stopped before the module starts again.
        ASSERT_TRUE(EndScript());
        const QSet<quint32> ended = tree;
        tree = AwaitNewTree(ended, program);
        for (const quint32 pid : ended) {
            EXPECT_FALSE(Alive(pid)) << "left by the ended run: " << pid;
        }
        EXPECT_FALSE(Alive(keeper));
        keeper = LockedPid();

        ASSERT_EQ(Cvn(copy, {"exit"}).first, 0);
        ASSERT_TRUE(program.WaitForExit(StartTimeout));
        ExpectGone(tree, keeper, "exit");
    }

    TRunningProgram killed(copy.Program());
    const QSet<quint32> left = AwaitNewTree({}, killed);
    const quint32 leftKeeper = LockedPid();
    killed.Kill();
    ASSERT_EQ(Tree(), left) << "the module runs on when the program is killed";

    TRunningProgram program(copy.Program());
    const QSet<quint32> tree = AwaitNewTree(left, program);
    for (const quint32 pid : left) {
        EXPECT_FALSE(Alive(pid)) << "left by the killed run: " << pid;
    }
    EXPECT_FALSE(Alive(leftKeeper));
    // Exactly one copy runs: the tree stays as it is.
    const quint32 keeper = LockedPid();
    EXPECT_FALSE(ServeUntil([&] { return Tree() != tree || !Alive(keeper); }, 3000))
        << ProcessesInside(copy.Path("modules/trap")).join(u'\n').toStdString();

    ASSERT_EQ(Cvn(copy, {"exit"}).first, 0);
    ASSERT_TRUE(program.WaitForExit(StartTimeout));
    ExpectGone(tree, keeper, "exit after the killed run");
}

} // namespace
