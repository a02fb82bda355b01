#pragma once

// A child process of this program, held through a pidfd. A child stays unreaped until Reap (or the
// background reaper) collects it, so its pid cannot be given to another process before its owner has
// forgotten it.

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

} // namespace Tarn::Platform
