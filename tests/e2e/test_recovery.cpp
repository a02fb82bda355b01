// The program on a copy of the demo installation when it does not end by itself: killed, its modules
// run on and the next run stops them before it starts its own; a fatal signal leaves a report in the
// root, and what runs after the report stops the modules of the crashed run.

#include "conditions.h"
#include "e2efixture.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Tarn::E2E;
using Tarn::Testing::ServeUntil;

namespace {

constexpr int StartTimeout = 60000;

bool Alive(quint32 pid)
{
    const QString stat = ReadText(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.isEmpty() && stat.mid(stat.lastIndexOf(u')') + 2, 1) != "Z";
}

// The pid that the module's lock file records; 0 while it records none.
quint32 LockedPid(const TInstallationCopy &copy, const QString &module)
{
    static const QRegularExpression pid(QStringLiteral("^pid=(\\d+)$"), QRegularExpression::MultilineOption);
    return pid.match(QString::fromUtf8(copy.Read("temp/" + module + ".lock"))).captured(1).toUInt();
}

// The live processes that run the module's script of the copy.
QList<quint32> ModuleProcesses(const TInstallationCopy &copy, const QString &module)
{
    const QByteArray script = QFile::encodeName(copy.Path("modules/" + module + "/bin/heartbeat"));
    QList<quint32> pids;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline("/proc/" + entry + "/cmdline");
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(script) &&
            Alive(entry.toUInt())) {
            pids << entry.toUInt();
        }
    }
    return pids;
}

QString GeneralLog(const TInstallationCopy &copy)
{
    return ReadText(copy.Path("logs/general.log"));
}

TEST(E2ERecovery, ARunAfterTheProgramWasKilledStopsWhatTheKilledRunLeft)
{
    TInstallationCopy copy;
    ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
    ASSERT_TRUE(copy.CopyFolder("modules/heartbeat", "modules/pulse"));
    ASSERT_TRUE(copy.CopyFolder("config/heartbeat", "config/pulse"));
    // Its texts and menu items would repeat the original's names.
    ASSERT_TRUE(QDir(copy.Path("modules/pulse/corvane_data/lang")).removeRecursively());
    ASSERT_TRUE(QFile::remove(copy.Path("modules/pulse/corvane_data/menu.ini")));
    const QStringList modules{"heartbeat", "pulse"};
    const auto allLocked = [&](const QMap<QString, quint32> &before) {
        return std::all_of(modules.cbegin(), modules.cend(), [&](const QString &module) {
            const quint32 pid = LockedPid(copy, module);
            return pid != 0 && pid != before.value(module) && Alive(pid);
        });
    };

    QMap<QString, quint32> left;
    {
        TRunningProgram killed(copy.Program());
        ASSERT_TRUE(ServeUntil([&] { return allLocked({}); }, StartTimeout))
            << GeneralLog(copy).toStdString();
        for (const QString &module : modules) {
            left[module] = LockedPid(copy, module);
        }
        killed.Kill();
    }
    for (const QString &module : modules) {
        ASSERT_TRUE(Alive(left[module])) << module.toStdString() << " ran on";
    }

    TRunningProgram program(copy.Program());
    ASSERT_TRUE(ServeUntil([&] { return allLocked(left); }, StartTimeout)) << GeneralLog(copy).toStdString();
    const QString log = GeneralLog(copy);
    for (const QString &module : modules) {
        EXPECT_FALSE(Alive(left[module])) << module.toStdString();
        EXPECT_TRUE(ServeUntil([&] { return ModuleProcesses(copy, module).size() == 1; }, 10000))
            << module.toStdString() << ": " << ModuleProcesses(copy, module).size();
        const QRegularExpression warning(
            "\\| WARNING\\r\\n(?:[^\\r\\n]*\\r\\n){1,2}[^\\r\\n]*\\| Module: " + module +
            "\\r\\n[^\\r\\n]*\\| Object: PID " + QString::number(left[module]) + "\\b");
        EXPECT_TRUE(warning.match(log).hasMatch()) << log.toStdString();
    }
    EXPECT_EQ(Cvn(copy, {"exit"}).first, 0);
    EXPECT_TRUE(program.WaitForExit(StartTimeout));
}

TEST(E2ECrash, AFatalSignalLeavesAReportInTheRootAndStopsTheModulesOfTheRun)
{
    TInstallationCopy copy;
    ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
    const QStringList modules{"heartbeat", "php", "nginx"};

    TRunningProgram program(copy.Program());
    ASSERT_TRUE(ServeUntil(
        [&] {
            return !program.Running() || std::all_of(modules.cbegin(), modules.cend(), [&](const QString &m) {
                const quint32 pid = LockedPid(copy, m);
                return pid != 0 && Alive(pid);
            });
        },
        StartTimeout));
    ASSERT_TRUE(program.Running()) << GeneralLog(copy).toStdString();
    // To the main thread, whose stack runs through the program's own entry.
    ASSERT_EQ(::syscall(SYS_tgkill, pid_t(program.Pid()), pid_t(program.Pid()), SIGSEGV), 0);
    ASSERT_TRUE(program.WaitForExit(StartTimeout));

    const QString report = QString::fromUtf8(copy.Read("bugreport.txt"));
    EXPECT_TRUE(report.startsWith("---- Corvane crash report ----\n")) << report.toStdString();
    EXPECT_TRUE(QRegularExpression("\\nTime: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC\\n")
                    .match(report)
                    .hasMatch());
    EXPECT_TRUE(QRegularExpression("\\nVersion: \\d+\\.\\d+\\.\\d+\\.\\d+\\n").match(report).hasMatch());
    EXPECT_TRUE(report.contains("\nReason: signal 11 (SIGSEGV)\n"));
    // Readable: the program's functions with their files and lines.
    EXPECT_TRUE(
        QRegularExpression("\\nStack:\\n(?:#\\d+ .*\\n)*#\\d+ main at [^\\n]*src/app/main\\.cpp:\\d+ in "
                           "[^\\n]*bin/corvane\\+0x[0-9a-f]+\\n")
            .match(report)
            .hasMatch())
        << report.toStdString();

    // Without a new start: what runs after the report stops them, and then ends itself (no display, no box).
    EXPECT_TRUE(ServeUntil([&] { return ProcessesInside(copy.Root()).isEmpty(); }, 10000))
        << ProcessesInside(copy.Root()).join(u'\n').toStdString();
    const QString log = GeneralLog(copy);
    for (const QString &module : modules) {
        const QRegularExpression stopped(
            "\\| Module: " + module +
            "\\r\\n[^\\r\\n]*\\| Object: PID \\d[^\\r\\n]*\\r\\n[^\\r\\n]*\\| Message: "
            "The module's processes left from that run are stopped\\.");
        EXPECT_TRUE(stopped.match(log).hasMatch()) << module.toStdString() << "\n" << log.toStdString();
    }
}

} // namespace
