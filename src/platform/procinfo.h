#pragma once

// Facts about other processes by their process id.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace Tarn::Platform {

// True when the system's process information can be read at all.
bool ProcessInfoAvailable();
// The full path of the executable the process runs; "" when the process does not exist or its path
// cannot be read.
QString ProcessExecutablePath(qint64 processId);

// What /proc/<pid>/stat tells of a process.
struct ProcessStat
{
    quint32 Pid = 0;
    quint32 Parent = 0;
    quint32 Group = 0;
    quint32 Session = 0;
    // Clock ticks since boot: tells the process from a later one under the same pid.
    quint64 StartTime = 0;
    bool Zombie = false;
    QString Comm;
};

// Nothing when no process has that pid.
std::optional<ProcessStat> ReadProcessStat(quint32 pid);
// Every process there is; nothing when /proc cannot be read.
std::optional<QList<ProcessStat>> ProcessSnapshot();
// The value of one variable of the process's environment; nothing when it has none of that name or
// its environment cannot be read (another user's process, a zombie).
std::optional<QByteArray> ProcessEnvironmentValue(quint32 pid, const QByteArray &name);

} // namespace Tarn::Platform
