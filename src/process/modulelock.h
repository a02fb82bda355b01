#pragma once

// The lock file of a running module, temp/<module>.lock: its process's pid and start time, the program
// it runs and the mark its tree carries. When the program itself was killed, its modules run on; the
// next run finds them through these files and stops them before any module starts.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace Tarn::ProcessController {

struct TModuleLock
{
    quint32 Pid = 0;
    quint64 StartTime = 0;
    QString Program;
    QByteArray Mark;
};

QString ModuleLockPath(const QString &ModuleName);

// Replaces the file; "" or the reason it could not be written. Any thread.
[[nodiscard]] QString WriteModuleLock(const QString &path, const TModuleLock &lock);
// Nothing when the file is missing or records no process.
std::optional<TModuleLock> ReadModuleLock(const QString &path);

// Start-up, before the modules are read: for each module folder whose lock file names a process that
// still runs with its start time and the module's program (one in the module's folder or the recorded
// one) or the recorded mark, that process's tree and whatever carries the recorded mark are killed, with a
// warning naming the module and the pids, and waited for a few seconds. Returns what it stopped, a text
// per module: its name and the pids. Main thread.
QStringList StopLeftovers();

} // namespace Tarn::ProcessController
