#include "process/proctree.h"

#include "core/globals.h"
#include "core/strutilsex.h"
#include "platform/process.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace Tarn::Stopper {

namespace {

constexpr int SnapshotAttempts = 10;
constexpr unsigned long SnapshotRetryMs = 250;

struct TProcEntry
{
    TProcessRef Ref;
    quint32 Parent = 0;
    quint32 Group = 0;
    bool Zombie = false;
    QString Comm;
};

// /proc/<pid>/stat: "pid (comm) state ppid pgrp session ... starttime" with starttime the 22nd field;
// comm may hold blanks and parentheses, so the fields are counted from the last ")".
std::optional<TProcEntry> ReadStat(quint32 pid)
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
    if (fields.size() < 20) {
        return std::nullopt;
    }
    TProcEntry entry;
    entry.Ref.Pid = pid;
    entry.Zombie = fields[0] == "Z";
    entry.Parent = fields[1].toUInt();
    entry.Group = fields[2].toUInt();
    entry.Ref.StartTime = fields[19].toULongLong();
    entry.Comm = QString::fromUtf8(line.mid(open + 1, close - open - 1));
    return entry;
}

std::optional<QList<TProcEntry>> Snapshot()
{
    DIR *proc = opendir("/proc");
    if (proc == nullptr) {
        return std::nullopt;
    }
    QList<TProcEntry> entries;
    while (const dirent *item = readdir(proc)) {
        bool numeric = false;
        const quint32 pid = QByteArray(item->d_name).toUInt(&numeric);
        if (numeric) {
            if (std::optional<TProcEntry> entry = ReadStat(pid)) {
                entries.append(*entry);
            }
        }
    }
    closedir(proc);
    return entries;
}

std::optional<QList<TProcEntry>> SnapshotWithRetries()
{
    for (int attempt = 1; attempt <= SnapshotAttempts; ++attempt) {
        if (std::optional<QList<TProcEntry>> entries = Snapshot()) {
            return entries;
        }
        QThread::msleep(SnapshotRetryMs);
    }
    return std::nullopt;
}

// The executable's file name; the kernel's short name when the executable cannot be read.
QString ImageName(const TProcEntry &entry)
{
    const QString path = Platform::ProcessExecutablePath(entry.Ref.Pid);
    return path.isEmpty() ? entry.Comm : QFileInfo(path).fileName();
}

// The guard of kills on behalf of a module: only programs of the addons or of that module.
bool InsideModuleFolders(quint32 pid, const QString &ModuleName)
{
    const QString path = Platform::ProcessExecutablePath(pid);
    return !path.isEmpty() &&
           (StrUtilsEx::Str_PosBool(root_dir + QStringLiteral("/addons/"), path) ||
            StrUtilsEx::Str_PosBool(root_dir + QStringLiteral("/modules/") + ModuleName + u'/', path));
}

// SIGKILL through a pidfd, sent only when the pid still belongs to the process that was seen.
bool Kill(const TProcessRef &process)
{
    if (process.Pid == quint32(getpid())) {
        return false;
    }
    const int pidFd = int(syscall(SYS_pidfd_open, pid_t(process.Pid), 0));
    if (pidFd < 0) {
        return false;
    }
    const std::optional<TProcEntry> now = ReadStat(process.Pid);
    const bool sent = now && now->Ref.StartTime == process.StartTime &&
                      syscall(SYS_pidfd_send_signal, pidFd, SIGKILL, nullptr, 0) == 0;
    close(pidFd);
    return sent;
}

const TProcEntry *Find(const QList<TProcEntry> &entries, const TProcessRef &process)
{
    for (const TProcEntry &entry : entries) {
        if (entry.Ref.Pid == process.Pid && entry.Ref.StartTime == process.StartTime) {
            return &entry;
        }
    }
    return nullptr;
}

// Adds to found, which holds processes present in the snapshot, their descendants depth first in
// snapshot order, then the members of the process group that bears the root's pid. A pid stays unused
// while a group of that id exists, so such a group is the root's own even after the root has been
// reaped, unless another process holds that pid now; a parent id is trusted only while that parent is
// still there. False when the program itself is among them.
bool CollectTree(const QList<TProcEntry> &entries, const TProcessRef &root, QList<TProcessRef> &found)
{
    const quint32 self = quint32(getpid());
    QList<quint32> pending;
    QSet<quint32> seen;
    for (const TProcessRef &top : std::as_const(found)) {
        pending.append(top.Pid);
        seen.insert(top.Pid);
    }
    while (!pending.isEmpty()) {
        const quint32 parent = pending.takeLast();
        for (const TProcEntry &entry : entries) {
            if (entry.Parent == parent && !seen.contains(entry.Ref.Pid)) {
                if (entry.Ref.Pid == self) {
                    return false;
                }
                seen.insert(entry.Ref.Pid);
                pending.append(entry.Ref.Pid);
                found.append(entry.Ref);
            }
        }
    }
    const bool pidReused = std::any_of(entries.cbegin(), entries.cend(), [&root](const TProcEntry &entry) {
        return entry.Ref.Pid == root.Pid && entry.Ref.StartTime != root.StartTime;
    });
    if (!pidReused && root.Pid != quint32(getpgrp())) {
        for (const TProcEntry &entry : entries) {
            if (entry.Group == root.Pid && !seen.contains(entry.Ref.Pid)) {
                seen.insert(entry.Ref.Pid);
                found.append(entry.Ref);
            }
        }
    }
    return true;
}

// One round: kills the tops still there and what lies below them or in the root's group, each process
// once across rounds; killed collects them. False when the program is in it.
bool KillTreeRound(const QList<TProcEntry> &entries, const TProcessRef &root, const QList<TProcessRef> &tops,
                   QList<TProcessRef> &killed)
{
    QList<TProcessRef> found;
    for (const TProcessRef &top : tops) {
        if (Find(entries, top) != nullptr) {
            found.append(top);
        }
    }
    if (!CollectTree(entries, root, found)) {
        return false;
    }
    for (const TProcessRef &process : found) {
        const bool known = std::any_of(killed.cbegin(), killed.cend(), [&process](const TProcessRef &done) {
            return done.Pid == process.Pid && done.StartTime == process.StartTime;
        });
        if (!known) {
            killed.append(process);
            Kill(process);
        }
    }
    return true;
}

bool TerminateByName(quint32 ProcessID, const QString &ProcessName, const QString &ModuleName)
{
    if (ProcessID != 0) {
        KillProcessByID(ProcessID);
    }
    const std::optional<QList<TProcEntry>> entries = SnapshotWithRetries();
    if (!entries) {
        return false;
    }
    for (const TProcEntry &entry : *entries) {
        if (entry.Ref.Pid != ProcessID && !entry.Zombie &&
            ImageName(entry).compare(ProcessName, Qt::CaseInsensitive) == 0 &&
            (ModuleName.isEmpty() || InsideModuleFolders(entry.Ref.Pid, ModuleName))) {
            Kill(entry.Ref);
        }
    }
    return true;
}

} // namespace

std::optional<TProcessRef> IdentifyProcess(quint32 ProcessID)
{
    if (ProcessID == 0) {
        return std::nullopt;
    }
    const std::optional<TProcEntry> entry = ReadStat(ProcessID);
    return entry ? std::optional<TProcessRef>(entry->Ref) : std::nullopt;
}

bool KillProcessByID(quint32 ProcessID)
{
    const std::optional<TProcessRef> process = IdentifyProcess(ProcessID);
    return process && Kill(*process);
}

bool TerminateTree(const TProcessRef &root)
{
    std::optional<QList<TProcEntry>> entries = SnapshotWithRetries();
    if (!entries) {
        return false;
    }
    if (root.Pid == quint32(getpid())) {
        return false;
    }
    QList<TProcessRef> killed;
    if (!KillTreeRound(*entries, root, {root}, killed)) {
        return false;
    }
    // Children forked while the first round ran lie below one of its processes or in the group, also
    // when the root has been reaped meanwhile.
    if ((entries = Snapshot())) {
        KillTreeRound(*entries, root, QList<TProcessRef>(killed), killed);
    }
    return true;
}

QList<quint32> LiveTree(const TProcessRef &root)
{
    QList<quint32> pids;
    const std::optional<QList<TProcEntry>> entries = Snapshot();
    if (!entries) {
        return pids;
    }
    QList<TProcessRef> found;
    if (Find(*entries, root) != nullptr) {
        found.append(root);
    }
    CollectTree(*entries, root, found);
    for (const TProcessRef &process : found) {
        if (const TProcEntry *entry = Find(*entries, process); entry != nullptr && !entry->Zombie) {
            pids.append(process.Pid);
        }
    }
    return pids;
}

bool TerminateProcessTree(quint32 ProcessID, const QString &ProcessName, const QString &ModuleName)
{
    if (ProcessName.isEmpty() && ProcessID == 0) {
        return false;
    }
    if (ProcessID != 0 && !ModuleName.isEmpty() && !InsideModuleFolders(ProcessID, ModuleName)) {
        return false;
    }
    if (!ProcessName.isEmpty()) {
        return TerminateByName(ProcessID, ProcessName, ModuleName);
    }
    const std::optional<TProcessRef> root = IdentifyProcess(ProcessID);
    return root ? TerminateTree(*root) : SnapshotWithRetries().has_value();
}

} // namespace Tarn::Stopper
