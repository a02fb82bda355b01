/*
 * Reads facts about processes from /proc, afresh at each call. ProcessSnapshot walks the directory
 * and has ReadProcessStat parse each process, so one that ends in between is left out and the list
 * is not a picture of a single moment. A file that cannot be opened gives an empty result, not an
 * error.
 */
#include "platform/procinfo.h"

#include <QFile>
#include <QFileInfo>
#include <dirent.h>

namespace Tarn::Platform {

bool ProcessInfoAvailable()
{
    return QFileInfo::exists(QStringLiteral("/proc/self/exe"));
}

QString ProcessExecutablePath(qint64 processId)
{
    if (processId <= 0) {
        return {};
    }
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(processId));
}

// "pid (comm) state ppid pgrp session ... starttime" with starttime the 22nd field; comm may hold
// blanks and parentheses, so the fields are counted from the last ")".
std::optional<ProcessStat> ReadProcessStat(quint32 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray line = file.readAll();
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < open) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    // The list starts at field 3, the state, so field n has index n - 3: the start time, field 22,
    // is at index 19 and needs at least 20 entries.
    if (fields.size() < 20) {
        return std::nullopt;
    }
    ProcessStat stat;
    stat.Pid = pid;
    stat.Zombie = fields[0] == "Z";
    stat.Parent = fields[1].toUInt();
    stat.Group = fields[2].toUInt();
    stat.Session = fields[3].toUInt();
    stat.StartTime = fields[19].toULongLong();
    stat.Comm = QString::fromUtf8(line.mid(open + 1, close - open - 1));
    return stat;
}

std::optional<QList<ProcessStat>> ProcessSnapshot()
{
    DIR *proc = opendir("/proc");
    if (proc == nullptr) {
        return std::nullopt;
    }
    QList<ProcessStat> stats;
    while (const dirent *item = readdir(proc)) {
        bool numeric = false;
        const quint32 pid = QByteArray(item->d_name).toUInt(&numeric);
        // /proc also holds names such as "self" and "meminfo", which fail the conversion.
        if (numeric) {
            if (std::optional<ProcessStat> stat = ReadProcessStat(pid)) {
                stats.append(*stat);
            }
        }
    }
    closedir(proc);
    return stats;
}

std::optional<QByteArray> ProcessEnvironmentValue(quint32 pid, const QByteArray &name)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // The "=" belongs to the prefix, so that a search for PATH does not match PATHEXT=x.
    const QByteArray prefix = name + '=';
    for (const QByteArray &entry : file.readAll().split('\0')) {
        if (entry.startsWith(prefix)) {
            return entry.mid(prefix.size());
        }
    }
    return std::nullopt;
}

} // namespace Tarn::Platform
