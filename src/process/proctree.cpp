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
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace Tarn::Stopper {

namespace {

constexpr int SnapshotAttempts = 10;
constexpr unsigned long SnapshotRetryMs = 250;

using TProcEntry = Platform::ProcessStat;

TProcessRef RefOf(const TProcEntry &entry)
{
    return {entry.Pid, entry.StartTime};
}

std::optional<QList<TProcEntry>> SnapshotWithRetries()
{
    for (int attempt = 1; attempt <= SnapshotAttempts; ++attempt) {
        if (std::optional<QList<TProcEntry>> entries = Platform::ProcessSnapshot()) {
            return entries;
        }
        QThread::msleep(SnapshotRetryMs);
    }
    return std::nullopt;
}

// The executable's file name; the kernel's short name when the executable cannot be read.
QString ImageName(const TProcEntry &entry)
{
    const QString path = Platform::ProcessExecutablePath(entry.Pid);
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
    const std::optional<TProcEntry> now = Platform::ReadProcessStat(process.Pid);
    const bool sent = now && now->StartTime == process.StartTime &&
                      syscall(SYS_pidfd_send_signal, pidFd, SIGKILL, nullptr, 0) == 0;
    close(pidFd);
    return sent;
}

const TProcEntry *Find(const QList<TProcEntry> &entries, const TProcessRef &process)
{
    for (const TProcEntry &entry : entries) {
        if (entry.Pid == process.Pid && entry.StartTime == process.StartTime) {
            return &entry;
        }
    }
    return nullptr;
}

bool Marked(const TProcEntry &entry, const QByteArray &mark)
{
    return !mark.isEmpty() && !entry.Zombie &&
           Platform::ProcessEnvironmentValue(entry.Pid, TreeMarkVariable) == mark;
}

// Adds to found, which holds processes present in the snapshot, the members of the process group that
// bears the root's pid, the processes that carry the mark, and the descendants of all of them. A pid
// stays unused while a group of that id exists, so such a group is the root's own even after the root
// has been reaped, unless another process holds that pid now; a parent id is trusted only while that
// parent is still there. False when the program itself is among them.
bool CollectTree(const QList<TProcEntry> &entries, const TProcessRef &root, const QByteArray &mark,
                 QList<TProcessRef> &found)
{
    const quint32 self = quint32(getpid());
    QSet<quint32> seen;
    for (const TProcessRef &top : std::as_const(found)) {
        seen.insert(top.Pid);
    }
    const bool pidReused = std::any_of(entries.cbegin(), entries.cend(), [&root](const TProcEntry &entry) {
        return entry.Pid == root.Pid && entry.StartTime != root.StartTime;
    });
    const bool ownGroup = root.Pid != 0 && !pidReused && root.Pid != quint32(getpgrp());
    for (const TProcEntry &entry : entries) {
        if (!seen.contains(entry.Pid) && entry.Pid != self &&
            ((ownGroup && entry.Group == root.Pid) || Marked(entry, mark))) {
            seen.insert(entry.Pid);
            found.append(RefOf(entry));
        }
    }
    QList<quint32> pending(seen.cbegin(), seen.cend());
    while (!pending.isEmpty()) {
        const quint32 parent = pending.takeLast();
        for (const TProcEntry &entry : entries) {
            if (entry.Parent == parent && !seen.contains(entry.Pid)) {
                if (entry.Pid == self) {
                    return false;
                }
                seen.insert(entry.Pid);
                pending.append(entry.Pid);
                found.append(RefOf(entry));
            }
        }
    }
    return true;
}

// One round: kills the tops still there and the tree around them that CollectTree finds, each process
// once across rounds; killed collects them. False when the program is in it.
bool KillTreeRound(const QList<TProcEntry> &entries, const TProcessRef &root, const QByteArray &mark,
                   const QList<TProcessRef> &tops, QList<TProcessRef> &killed)
{
    QList<TProcessRef> found;
    for (const TProcessRef &top : tops) {
        if (Find(entries, top) != nullptr) {
            found.append(top);
        }
    }
    if (!CollectTree(entries, root, mark, found)) {
        return false;
    }
    // The last found first: a module keeper at the top still takes in the orphans of the ones below
    // it while they are killed.
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        const TProcessRef &process = *it;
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
        if (entry.Pid != ProcessID && !entry.Zombie &&
            ImageName(entry).compare(ProcessName, Qt::CaseInsensitive) == 0 &&
            (ModuleName.isEmpty() || InsideModuleFolders(entry.Pid, ModuleName))) {
            Kill(RefOf(entry));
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
    const std::optional<TProcEntry> entry = Platform::ReadProcessStat(ProcessID);
    return entry ? std::optional<TProcessRef>(RefOf(*entry)) : std::nullopt;
}

bool KillProcessByID(quint32 ProcessID)
{
    const std::optional<TProcessRef> process = IdentifyProcess(ProcessID);
    return process && Kill(*process);
}

QByteArray ModuleTreeMark(const QString &ModuleName)
{
    static const QByteArray run = [] {
        const std::optional<TProcEntry> self = Platform::ReadProcessStat(quint32(getpid()));
        return QByteArray::number(getpid()) + '.' + QByteArray::number(self ? self->StartTime : 0);
    }();
    return run + '/' + ModuleName.toUtf8();
}

bool TerminateTree(const TProcessRef &root, const QByteArray &mark)
{
    std::optional<QList<TProcEntry>> entries = SnapshotWithRetries();
    if (!entries) {
        return false;
    }
    if (root.Pid == quint32(getpid())) {
        return false;
    }
    QList<TProcessRef> killed;
    if (!KillTreeRound(*entries, root, mark, {root}, killed)) {
        return false;
    }
    // Children forked while the first round ran lie below one of its processes, in the group or carry
    // the mark, also when the root has been reaped meanwhile.
    if ((entries = Platform::ProcessSnapshot())) {
        KillTreeRound(*entries, root, mark, QList<TProcessRef>(killed), killed);
    }
    return true;
}

QList<quint32> LiveTree(const TProcessRef &root, const QByteArray &mark)
{
    QList<quint32> pids;
    const std::optional<QList<TProcEntry>> entries = Platform::ProcessSnapshot();
    if (!entries) {
        return pids;
    }
    QList<TProcessRef> found;
    if (Find(*entries, root) != nullptr) {
        found.append(root);
    }
    CollectTree(*entries, root, mark, found);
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
