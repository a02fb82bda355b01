#pragma once

// Processes: a child of this program, the reaper of children nobody waits for, and facts about other
// processes by their id. A child is held through a pidfd and stays unreaped until Reap (or the
// background reaper) collects it, so its pid cannot be given to another process before its owner has
// forgotten it.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace Tarn::Platform {

// How the data tree records a process: its pid; all bits set means no process.
using ProcessHandle = std::uint64_t;
inline constexpr ProcessHandle NoProcess = ~ProcessHandle{0};

class ChildProcess
{
public:
    explicit ChildProcess(pid_t pid);
    // A child that was not reaped goes to the background reaper.
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    ProcessHandle Handle() const { return ProcessHandle(fPid); }

    // Blocks until the child has ended and leaves it unreaped; 0 or an errno value.
    int WaitUntilEnded();
    // Calls ended once on the main thread when the child has ended, leaving it unreaped, so that no
    // thread is held while it runs; the child must live until then. Main thread only. False, and ended
    // is never called, when the child cannot be watched (no pidfd or no application).
    bool NotifyWhenEnded(std::function<void()> ended);
    // After WaitUntilEnded or the notice of NotifyWhenEnded: true when a signal ended the child.
    bool EndedBySignal();
    // Collects the ended child (blocks while it runs); 0 or an errno value. The pid is free afterwards.
    int Reap();
    // After Reap: the exit status, 128 plus the signal for a killed child; none when someone else
    // collected it.
    std::optional<int> ExitCode() const { return fExitCode; }

private:
    pid_t fPid;
    int fPidFd;
    bool fReaped = false;
    std::optional<int> fExitCode;
};

// Collects children that nobody waits for, so that they do not stay as zombies.

// Takes over pidFd (may be -1) and reaps the child once it has ended: on the application's main thread
// when there is an event loop to watch the pidfd, otherwise at once when it has already ended. A child
// whose end nobody can watch is collected by the system when this program ends.
void ReapWhenEnded(pid_t pid, int pidFd);

// Facts about other processes by their process id.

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
