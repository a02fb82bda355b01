#include "process/proctree.h"

#include "core/globals.h"
#include "core/strutilsex.h"
#include "core/utils_system.h"
#include "platform/process.h"
#include "process/stopper.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace Tarn::Stopper {

namespace {

constexpr int SnapshotAttempts = 10;
constexpr unsigned long SnapshotRetryMs = 250;
// Looks for children forked before their parent stopped; each finds one more generation at the most.
constexpr int StopRounds = 16;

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
    const QString path = Utils::OS_GetPathByPID(pid);
    return !path.isEmpty() &&
           (StrUtilsEx::Str_PosBool(root_dir + QStringLiteral("/addons/"), path) ||
            StrUtilsEx::Str_PosBool(root_dir + QStringLiteral("/modules/") + ModuleName + u'/', path));
}

// The signal through a pidfd, sent only when the pid still belongs to the process that was seen.
bool Signal(const TProcessRef &process, int signal)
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
                      syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0) == 0;
    close(pidFd);
    return sent;
}

bool Kill(const TProcessRef &process)
{
    return Signal(process, SIGKILL);
}

// One look at /proc with what the tree walks ask of it, each found once: the process of a pid, the
// children of a parent, the members of a group and, read from the environments only when a tree has a
// mark, the processes that carry each mark.
class TSnapshot
{
public:
    TSnapshot(QList<TProcEntry> entries, const QList<TTree> &trees) : fEntries(std::move(entries))
    {
        const bool marks =
            std::any_of(trees.cbegin(), trees.cend(), [](const TTree &tree) { return !tree.Mark.isEmpty(); });
        for (qsizetype i = 0; i < fEntries.size(); ++i) {
            const TProcEntry &entry = fEntries[i];
            fByPid.insert(entry.Pid, i);
            fChildren[entry.Parent].append(i);
            fGroups[entry.Group].append(i);
            if (marks && !entry.Zombie) {
                if (const std::optional<QByteArray> mark =
                        Platform::ProcessEnvironmentValue(entry.Pid, TreeMarkVariable)) {
                    fMarked[*mark].append(i);
                }
            }
        }
    }

    const TProcEntry *Find(const TProcessRef &process) const
    {
        const qsizetype i = fByPid.value(process.Pid, -1);
        return i >= 0 && fEntries[i].StartTime == process.StartTime ? &fEntries[i] : nullptr;
    }
    // The pid belongs to a process other than the one seen.
    bool Reused(const TProcessRef &process) const
    {
        const qsizetype i = fByPid.value(process.Pid, -1);
        return i >= 0 && fEntries[i].StartTime != process.StartTime;
    }
    const TProcEntry &At(qsizetype i) const { return fEntries[i]; }
    QList<qsizetype> Children(quint32 parent) const { return fChildren.value(parent); }
    QList<qsizetype> Group(quint32 group) const { return fGroups.value(group); }
    QList<qsizetype> Marked(const QByteArray &mark) const
    {
        return mark.isEmpty() ? QList<qsizetype>() : fMarked.value(mark);
    }

private:
    QList<TProcEntry> fEntries;
    QHash<quint32, qsizetype> fByPid;
    QHash<quint32, QList<qsizetype>> fChildren;
    QHash<quint32, QList<qsizetype>> fGroups;
    QHash<QByteArray, QList<qsizetype>> fMarked;
};

// Adds to found, which holds processes present in the snapshot, the members of the process group that
// bears the root's pid, the processes that carry the mark, and the descendants of all of them. A pid
// stays unused while a group of that id exists, so such a group is the root's own even after the root
// has been reaped, unless another process holds that pid now; a parent id is trusted only while that
// parent is still there. False when the program itself is among them.
bool CollectTree(const TSnapshot &snapshot, const TTree &tree, QList<TProcessRef> &found)
{
    const quint32 self = quint32(getpid());
    QSet<quint32> seen;
    for (const TProcessRef &top : std::as_const(found)) {
        seen.insert(top.Pid);
    }
    const TProcessRef &root = tree.Root;
    const bool ownGroup = root.Pid != 0 && !snapshot.Reused(root) && root.Pid != quint32(getpgrp());
    // In the order of the snapshot, as the kills go.
    QList<qsizetype> around = snapshot.Marked(tree.Mark);
    if (ownGroup) {
        around += snapshot.Group(root.Pid);
        std::sort(around.begin(), around.end());
    }
    for (const qsizetype i : std::as_const(around)) {
        const TProcEntry &entry = snapshot.At(i);
        if (!seen.contains(entry.Pid) && entry.Pid != self) {
            seen.insert(entry.Pid);
            found.append(RefOf(entry));
        }
    }
    QList<quint32> pending(seen.cbegin(), seen.cend());
    while (!pending.isEmpty()) {
        const quint32 parent = pending.takeLast();
        for (const qsizetype i : snapshot.Children(parent)) {
            const TProcEntry &entry = snapshot.At(i);
            if (!seen.contains(entry.Pid)) {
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

// One round: stops the tops still there and the tree around them that CollectTree finds, each process
// once across rounds and trees; stopped collects them, known tells them apart. False when the program
// is in it.
bool StopTreeRound(const TSnapshot &snapshot, const TTree &tree, const QList<TProcessRef> &tops,
                   QList<TProcessRef> &stopped, QHash<quint32, quint64> &known)
{
    QList<TProcessRef> found;
    for (const TProcessRef &top : tops) {
        if (snapshot.Find(top) != nullptr) {
            found.append(top);
        }
    }
    if (!CollectTree(snapshot, tree, found)) {
        return false;
    }
    for (const TProcessRef &process : std::as_const(found)) {
        const auto done = known.constFind(process.Pid);
        if (done == known.cend() || *done != process.StartTime) {
            known.insert(process.Pid, process.StartTime);
            stopped.append(process);
            Signal(process, SIGSTOP);
        }
    }
    return true;
}

std::optional<TSnapshot> TakeSnapshot(const QList<TTree> &trees, bool retry)
{
    std::optional<QList<TProcEntry>> entries = retry ? SnapshotWithRetries() : Platform::ProcessSnapshot();
    if (!entries) {
        return std::nullopt;
    }
    return TSnapshot(std::move(*entries), trees);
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
    return TerminateTrees({{root, mark}});
}

bool TerminateTrees(const QList<TTree> &trees)
{
    // Stopped first and killed once all of it stands still: a stopped process forks no more and keeps
    // its children, so the tree read then is whole. Killed one by one, a parent that replaces what dies
    // (nginx's master does) could start a child after the look and leave it to init, out of reach.
    std::optional<TSnapshot> snapshot = TakeSnapshot(trees, true);
    if (!snapshot) {
        return false;
    }
    const quint32 self = quint32(getpid());
    QHash<quint32, quint64> known;
    QList<QList<TProcessRef>> stopped(trees.size());
    // A tree with the program in it is left after the first round.
    QList<bool> refused(trees.size(), false);
    for (qsizetype t = 0; t < trees.size(); ++t) {
        const TTree &tree = trees[t];
        refused[t] = tree.Root.Pid == self || !StopTreeRound(*snapshot, tree, {tree.Root}, stopped[t], known);
    }
    // Children forked before a stop took hold lie below a stopped process, in the group or carry the mark.
    for (int round = 0; round < StopRounds; ++round) {
        const qsizetype before = known.size();
        if (!(snapshot = TakeSnapshot(trees, false))) {
            break;
        }
        for (qsizetype t = 0; t < trees.size(); ++t) {
            if (!refused[t]) {
                StopTreeRound(*snapshot, trees[t], QList<TProcessRef>(stopped[t]), stopped[t], known);
            }
        }
        if (known.size() == before) {
            break;
        }
    }
    // The last found first: a module keeper at the top still takes in what is left below it.
    for (const QList<TProcessRef> &tree : std::as_const(stopped)) {
        for (auto it = tree.crbegin(); it != tree.crend(); ++it) {
            Kill(*it);
        }
    }
    return !refused.contains(true);
}

QList<quint32> LiveTree(const TProcessRef &root, const QByteArray &mark)
{
    return LiveTrees({{root, mark}}).constFirst();
}

QList<QList<quint32>> LiveTrees(const QList<TTree> &trees)
{
    QList<QList<quint32>> live(trees.size());
    const std::optional<TSnapshot> snapshot = TakeSnapshot(trees, false);
    if (!snapshot) {
        return live;
    }
    for (qsizetype t = 0; t < trees.size(); ++t) {
        QList<TProcessRef> found;
        if (snapshot->Find(trees[t].Root) != nullptr) {
            found.append(trees[t].Root);
        }
        CollectTree(*snapshot, trees[t], found);
        for (const TProcessRef &process : found) {
            if (const TProcEntry *entry = snapshot->Find(process); entry != nullptr && !entry->Zombie) {
                live[t].append(process.Pid);
            }
        }
    }
    return live;
}

void StopTrees(QList<TTree> trees)
{
    QElapsedTimer clock;
    clock.start();
    while (!trees.isEmpty()) {
        {
            std::lock_guard lock(FKillLock);
            TerminateTrees(trees);
        }
        const QList<QList<quint32>> live = LiveTrees(trees);
        QList<TTree> still;
        for (qsizetype t = 0; t < trees.size(); ++t) {
            if (!live[t].isEmpty()) {
                still << trees[t];
            }
        }
        if (still.isEmpty() || clock.elapsed() >= KillGraceMs) {
            return;
        }
        trees = still;
        QThread::msleep(50);
    }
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
