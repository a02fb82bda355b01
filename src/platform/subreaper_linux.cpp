#include "platform/process.h"
#include "platform/subreaper.h"

#include <QSet>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Tarn::Platform {

namespace {

std::mutex gOwnLock;
QSet<pid_t> gOwn; // under gOwnLock

int gPipe[2] = {-1, -1};
struct sigaction gPrevious = {};

void OnChild(int signalNumber, siginfo_t *info, void *context)
{
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = write(gPipe[1], &byte, 1);
    errno = saved;
    // Whoever handled SIGCHLD before (a process library of its own) still hears of it.
    if ((gPrevious.sa_flags & SA_SIGINFO) != 0 && gPrevious.sa_sigaction != nullptr) {
        gPrevious.sa_sigaction(signalNumber, info, context);
    } else if ((gPrevious.sa_flags & SA_SIGINFO) == 0 && gPrevious.sa_handler != SIG_DFL &&
               gPrevious.sa_handler != SIG_IGN) {
        gPrevious.sa_handler(signalNumber);
    }
}

} // namespace

bool BecomeSubreaper()
{
    return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

std::unique_lock<std::mutex> LockOwnChildren()
{
    return std::unique_lock(gOwnLock);
}

void RecordOwnChild(pid_t pid)
{
    gOwn.insert(pid);
}

void ForgetOwnChild(pid_t pid)
{
    gOwn.remove(pid);
}

OrphanReaper::OrphanReaper()
{
    if (gPipe[0] >= 0) {
        throw std::logic_error("OrphanReaper exists already");
    }
    if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("pipe2 failed for the orphan reaper");
    }
    if (pipe2(fStop, O_CLOEXEC) != 0) {
        close(gPipe[0]);
        close(gPipe[1]);
        gPipe[0] = gPipe[1] = -1;
        throw std::runtime_error("pipe2 failed for the orphan reaper");
    }

    struct sigaction action
    {
    };
    action.sa_sigaction = OnChild;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, &gPrevious);
    fThread = std::thread([this] { Serve(); });
}

OrphanReaper::~OrphanReaper()
{
    sigaction(SIGCHLD, &gPrevious, nullptr);
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = write(fStop[1], &byte, 1);
    fThread.join();
    for (int *fd : {&gPipe[0], &gPipe[1], &fStop[0], &fStop[1]}) {
        close(*fd);
        *fd = -1;
    }
}

void OrphanReaper::Serve()
{
    Sweep(); // what ended before the handler was there
    pollfd fds[2] = {{gPipe[0], POLLIN, 0}, {fStop[0], POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            char bytes[64];
            while (read(gPipe[0], bytes, sizeof bytes) > 0) {
            }
            Sweep();
        }
    }
}

namespace {

// Collects the ended orphans that waitid names, one after the other. False when it names an ended child
// that is no orphan (one that its owner has not collected yet, or one gone meanwhile): any behind it
// are hidden.
bool CollectNamedOrphans(pid_t session)
{
    for (;;) {
        siginfo_t info{};
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) {
            return true;
        }
        const std::unique_lock lock = LockOwnChildren();
        const pid_t childSession = getsid(info.si_pid);
        if (childSession < 0 || gOwn.contains(info.si_pid) || childSession == session) {
            return false;
        }
        waitid(P_PID, id_t(info.si_pid), &info, WEXITED | WNOHANG);
    }
}

} // namespace

// An orphan never shares the program's session: every child the program spawns gets a session of its
// own, and children started in the program's session (QProcess) are collected by their owners. Only
// when an owner's ended child hides the others is every process of the system looked at.
void OrphanReaper::Sweep()
{
    const pid_t session = getsid(0);
    if (CollectNamedOrphans(session)) {
        return;
    }
    const std::optional<QList<ProcessStat>> stats = ProcessSnapshot();
    if (!stats) {
        return;
    }
    const quint32 self = quint32(getpid());
    for (const ProcessStat &stat : *stats) {
        if (stat.Parent != self || !stat.Zombie || stat.Session == quint32(session)) {
            continue;
        }
        const std::unique_lock lock = LockOwnChildren();
        if (!gOwn.contains(pid_t(stat.Pid))) {
            siginfo_t info{};
            waitid(P_PID, id_t(stat.Pid), &info, WEXITED | WNOHANG);
        }
    }
}

} // namespace Tarn::Platform
