#include "process/modulelock.h"

#include "catalogue/catalogfolders.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/utils_files.h"
#include "platform/process.h"
#include "process/proctree.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

namespace Tarn::ProcessController {

namespace {

constexpr qint64 LeftoverWaitMs = 5000;

// The recorded process, when it is still the one the file names and runs the module's program or
// carries the module's mark.
std::optional<Stopper::TProcessRef> RecordedProcess(const QString &ModuleName, const TModuleLock &lock)
{
    const std::optional<Platform::ProcessStat> stat = Platform::ReadProcessStat(lock.Pid);
    if (!stat || stat->Zombie || stat->StartTime != lock.StartTime) {
        return std::nullopt;
    }
    // A script's process runs its interpreter, so the mark it carries counts as well.
    const QString program = Platform::ProcessExecutablePath(lock.Pid);
    const QString folder = root_dir + QStringLiteral("/modules/") + ModuleName + u'/';
    const bool own = !program.isEmpty() && (program.startsWith(folder) || program == lock.Program);
    if (!own && (lock.Mark.isEmpty() ||
                 Platform::ProcessEnvironmentValue(lock.Pid, Stopper::TreeMarkVariable) != lock.Mark)) {
        return std::nullopt;
    }
    return Stopper::TProcessRef{lock.Pid, lock.StartTime};
}

QString PidList(const QList<quint32> &pids)
{
    QStringList texts;
    for (const quint32 pid : pids) {
        texts << QString::number(pid);
    }
    return QStringLiteral("PID ") + texts.join(QStringLiteral(", "));
}

// The pids it found, or none when nothing of the module runs.
QList<quint32> StopLeftover(const QString &ModuleName, const TModuleLock &lock)
{
    const Stopper::TProcessRef root = RecordedProcess(ModuleName, lock).value_or(Stopper::TProcessRef{});
    const QList<quint32> pids = Stopper::LiveTree(root, lock.Mark);
    if (pids.isEmpty()) {
        return pids;
    }
    Log::ErrLog(QString(), ModuleName, PidList(pids),
                QStringLiteral("An earlier run of the program ended without stopping the module."),
                QStringLiteral("The module's processes left from that run are stopped."), true);
    Stopper::TerminateTree(root, lock.Mark);
    QElapsedTimer clock;
    clock.start();
    // A process that was being started when the tree was read escapes the first kill: each round
    // kills what is still there.
    while (!Stopper::LiveTree(root, lock.Mark).isEmpty() && clock.elapsed() < LeftoverWaitMs) {
        QThread::msleep(50);
        Stopper::TerminateTree(root, lock.Mark);
    }
    return pids;
}

} // namespace

QString ModuleLockPath(const QString &ModuleName)
{
    return root_dir + QStringLiteral("/temp/") + ModuleName + QStringLiteral(".lock");
}

QString WriteModuleLock(const QString &path, const TModuleLock &lock)
{
    return ReplaceFileContents(
        path, "pid=" + QByteArray::number(lock.Pid) + "\nstart_time=" + QByteArray::number(lock.StartTime) +
                  "\nprogram=" + QFile::encodeName(lock.Program) + "\nmark=" + lock.Mark + '\n');
}

std::optional<TModuleLock> ReadModuleLock(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024) {
        return std::nullopt;
    }
    TModuleLock lock;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        const QByteArray key = line.left(equals);
        const QByteArray value = line.mid(equals + 1);
        if (equals < 0) {
            continue;
        } else if (key == "pid") {
            lock.Pid = value.toUInt();
        } else if (key == "start_time") {
            lock.StartTime = value.toULongLong();
        } else if (key == "program") {
            lock.Program = QFile::decodeName(value);
        } else if (key == "mark") {
            lock.Mark = value;
        }
    }
    if (lock.Pid == 0 && lock.Mark.isEmpty()) {
        return std::nullopt;
    }
    return lock;
}

QStringList StopLeftovers()
{
    QStringList stopped;
    const QString modules = root_dir + QStringLiteral("/modules");
    if (!QFileInfo(modules).isDir()) {
        return stopped;
    }
    for (const QString &m : Init::SubFolders(modules)) {
        if (m == QStringLiteral("Corvane")) {
            continue; // temp/Corvane.lock is the program's own
        }
        if (const std::optional<TModuleLock> lock = ReadModuleLock(ModuleLockPath(m))) {
            if (const QList<quint32> pids = StopLeftover(m, *lock); !pids.isEmpty()) {
                stopped << m + QStringLiteral(" (") + PidList(pids) + u')';
            }
        }
    }
    return stopped;
}

} // namespace Tarn::ProcessController
