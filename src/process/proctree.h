#pragma once

// Ending processes by force: one process, a process with all its descendants and its process group, or
// every process of one image name. Processes are collected from /proc first and each one is signalled
// through a pidfd opened while its start time still matches, so a pid that was given to another process
// meanwhile is never hit. The program itself is never killed.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace Tarn::Stopper {

// A process as /proc knows it: its pid and its start time since boot, which tells it from a later
// process under the same pid.
struct TProcessRef
{
    quint32 Pid = 0;
    quint64 StartTime = 0;
};

// Nothing when no process has that pid.
std::optional<TProcessRef> IdentifyProcess(quint32 ProcessID);

// True when the process was there and was sent SIGKILL.
bool KillProcessByID(quint32 ProcessID);

// Tree mode (ProcessName empty): the process, its descendants and, when it leads a process group of its
// own, the members of that group. Name mode: ProcessID when given, then every process whose image file
// name equals ProcessName ignoring case. With ModuleName, a process is touched only when its executable
// lies in root_dir/addons/ or root_dir/modules/<ModuleName>/. False when there was nothing to do, the
// folder guard refused ProcessID, the program itself lies in the tree, or /proc could not be read in 10
// tries 250 ms apart; true otherwise, also when a kill failed. Any thread.
bool TerminateProcessTree(quint32 ProcessID, const QString &ProcessName, const QString &ModuleName);

// The variable of a module process's environment whose value marks the processes of the module's
// tree: a process that left the tree (a session of its own, a parent that ended) still carries it.
inline constexpr char TreeMarkVariable[] = "CORVANE_MODULE_TREE";
// This run's mark for the module: the program's pid and start time and the module's name.
QByteArray ModuleTreeMark(const QString &ModuleName);

// Tree mode for a process identified while its pid was known to be its own (an unreaped child), and
// every process that carries the mark (none when empty), with their descendants. A root with pid 0:
// only the marked processes.
bool TerminateTree(const TProcessRef &root, const QByteArray &mark = {});

// The pids of the tree that TerminateTree would kill and that have not ended, ended ones awaiting
// their parent left out. Empty when /proc cannot be read.
QList<quint32> LiveTree(const TProcessRef &root, const QByteArray &mark = {});

// A tree as TerminateTree and LiveTree take it.
struct TTree
{
    TProcessRef Root;
    QByteArray Mark;
};
// TerminateTree for every tree, from the same looks at /proc, whose cost does not grow with the
// number of trees; a process in two trees is killed once. False when one of them was refused.
bool TerminateTrees(const QList<TTree> &trees);
// LiveTree for every tree, in their order, from one look at /proc.
QList<QList<quint32>> LiveTrees(const QList<TTree> &trees);
// Kills the trees and waits until none of them has a process left, for at most KillGraceMs: each round
// kills again what is still there, since a process started while the trees were read escapes a kill.
// The kills hold FKillLock. Any thread; it blocks while it waits.
void StopTrees(QList<TTree> trees);

} // namespace Tarn::Stopper
