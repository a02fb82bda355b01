#include "platform/process.h"
#include "platform/subreaper.h"

#include <QSet>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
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

OrphanReaper::OrphanReaper(QObject *parent) : QObject(parent)
{
    if (gPipe[0] >= 0) {
        throw std::logic_error("OrphanReaper exists already");
    }
    if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("pipe2 failed for the orphan reaper");
    }
    fNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(fNotifier, &QSocketNotifier::activated, this, &OrphanReaper::Drain);

    struct sigaction action
    {
    };
    action.sa_sigaction = OnChild;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, &gPrevious);
    Sweep(); // what ended before the handler was there
}

OrphanReaper::~OrphanReaper()
{
    sigaction(SIGCHLD, &gPrevious, nullptr);
    delete fNotifier;
    close(gPipe[0]);
    close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

void OrphanReaper::Drain()
{
    char bytes[64];
    while (read(gPipe[0], bytes, sizeof bytes) > 0) {
    }
    Sweep();
}

// An orphan never shares the program's session: every child the program spawns gets a session of its
// own, and children started in the program's session (QProcess) are collected by their owners.
void OrphanReaper::Sweep()
{
    const std::optional<QList<ProcessStat>> stats = ProcessSnapshot();
    if (!stats) {
        return;
    }
    const quint32 self = quint32(getpid());
    const quint32 session = quint32(getsid(0));
    for (const ProcessStat &stat : *stats) {
        if (stat.Parent != self || !stat.Zombie || stat.Session == session) {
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
