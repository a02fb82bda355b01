#pragma once

// The program as the subreaper of its descendants: a process whose parent ends comes back to the
// program instead of going to init, so it stays within reach of the program's kills, its pid cannot be
// given to another process before the program has collected it, and the program collects it once it
// has ended. Children the program started itself are left to their owners (ChildProcess, QProcess).

#include <mutex>
#include <sys/types.h>
#include <thread>

namespace Tarn::Platform {

// False when the system refuses.
bool BecomeSubreaper();

// The children started through Spawn: held locked while a child is started and recorded, and while
// one is collected and forgotten, so the reaper never takes a child that an owner waits for.
std::unique_lock<std::mutex> LockOwnChildren();
void RecordOwnChild(pid_t pid);
void ForgetOwnChild(pid_t pid);

// Collects ended children that came back as orphans whenever SIGCHLD arrives, on a thread of its own:
// a look through /proc can wait for a process that is being loaded, which must not hold up the caller.
// One instance at a time; the previous SIGCHLD action is restored when it is destroyed.
class OrphanReaper
{
public:
    OrphanReaper();
    ~OrphanReaper();
    OrphanReaper(const OrphanReaper &) = delete;
    OrphanReaper &operator=(const OrphanReaper &) = delete;

private:
    void Serve();
    // Collects every ended orphan now.
    static void Sweep();

    int fStop[2] = {-1, -1};
    std::thread fThread;
};

} // namespace Tarn::Platform
