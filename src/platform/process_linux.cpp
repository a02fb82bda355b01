#include "platform/process.h"
#include "platform/process_reaper.h"
#include "platform/subreaper.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Tarn::Platform {

namespace {

// waitid on the pidfd when there is one, else on the pid (still ours: it cannot be reused unreaped).
int WaitFor(pid_t pid, int pidFd, int options, siginfo_t &info)
{
    while (waitid(pidFd >= 0 ? idtype_t(P_PIDFD) : P_PID, id_t(pidFd >= 0 ? pidFd : pid), &info, options) !=
           0) {
        if (errno == ECHILD) {
            return 0; // already collected (SIGCHLD ignored by someone): it has ended
        }
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

} // namespace

ChildProcess::ChildProcess(pid_t pid) : fPid(pid), fPidFd(int(syscall(SYS_pidfd_open, pid, 0)))
{
}

ChildProcess::~ChildProcess()
{
    if (!fReaped) {
        ReapWhenEnded(fPid, fPidFd);
    } else if (fPidFd >= 0) {
        close(fPidFd);
    }
}

int ChildProcess::WaitUntilEnded()
{
    siginfo_t info{};
    return WaitFor(fPid, fPidFd, WEXITED | WNOWAIT, info);
}

bool ChildProcess::NotifyWhenEnded(std::function<void()> ended)
{
    if (fPidFd < 0 || QCoreApplication::instance() == nullptr) {
        return false;
    }
    // A pidfd reads as ready once its process has ended, also when that was before this call.
    auto *notifier = new QSocketNotifier(fPidFd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, ended = std::move(ended)] {
        notifier->setEnabled(false);
        notifier->deleteLater();
        ended();
    });
    return true;
}

int ChildProcess::Reap()
{
    // Waits unlocked; collecting the ended child and forgetting it is one step for the orphan reaper.
    if (const int error = WaitUntilEnded(); error != 0) {
        return error;
    }
    const std::unique_lock own = LockOwnChildren();
    siginfo_t info{};
    const int error = WaitFor(fPid, fPidFd, WEXITED, info);
    if (error == 0) {
        fReaped = true;
        ForgetOwnChild(fPid);
        if (info.si_pid != 0)
            fExitCode = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    }
    return error;
}

} // namespace Tarn::Platform
