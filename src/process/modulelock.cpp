#include "process/modulelock.h"

#include "catalogue/catalogfolders.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/utils_files.h"
#include "platform/process.h"
#include "process/proctree.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace Tarn::ProcessController {

namespace {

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

} // namespace

QString ModuleLockPath(const QString &ModuleName)
{
    return root_dir + QStringLiteral("/temp/") + ModuleName + QStringLiteral(".lock");
}

QString WriteModuleLock(const QString &path, const TModuleLock &lock)
{
    // Not forced to the disk: after a crash of the system no process of the lock is left to find, and
    // the start waits for it.
    return ReplaceFileContents(
        path,
        "pid=" + QByteArray::number(lock.Pid) + "\nstart_time=" + QByteArray::number(lock.StartTime) +
            "\nprogram=" + QFile::encodeName(lock.Program) + "\nmark=" + lock.Mark + '\n',
        false);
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
    // Every module's tree from the same looks at /proc: what is left is found and stopped in a time
    // that grows with what runs, not with the modules times what runs.
    QStringList names;
    QList<Stopper::TTree> trees;
    for (const QString &m : Catalogue::SubFolders(modules)) {
        if (m == QStringLiteral("Corvane")) {
            continue; // temp/Corvane.lock is the program's own
        }
        if (const std::optional<TModuleLock> lock = ReadModuleLock(ModuleLockPath(m))) {
            names << m;
            trees << Stopper::TTree{RecordedProcess(m, *lock).value_or(Stopper::TProcessRef{}), lock->Mark};
        }
    }
    if (trees.isEmpty()) {
        return stopped;
    }
    const QList<QList<quint32>> found = Stopper::LiveTrees(trees);
    QList<Stopper::TTree> left;
    for (qsizetype t = 0; t < trees.size(); ++t) {
        if (found[t].isEmpty()) {
            continue;
        }
        Log::ErrLog(QString(), names[t], PidList(found[t]),
                    QStringLiteral("An earlier run of the program ended without stopping the module."),
                    QStringLiteral("The module's processes left from that run are stopped."), true);
        stopped << names[t] + QStringLiteral(" (") + PidList(found[t]) + u')';
        left << trees[t];
    }
    if (!left.isEmpty()) {
        Stopper::StopTrees(left);
    }
    return stopped;
}

} // namespace Tarn::ProcessController
