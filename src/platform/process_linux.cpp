#include "platform/process.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Tarn::Platform {

namespace {

// waitid on the pidfd when there is one, else on the pid (still ours: it cannot be reused unreaped).
int WaitFor(pid_t pid, int pidFd, int options)
{
    siginfo_t info{};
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
    return WaitFor(fPid, fPidFd, WEXITED | WNOWAIT);
}

int ChildProcess::Reap()
{
    const int error = WaitFor(fPid, fPidFd, WEXITED);
    fReaped = fReaped || error == 0;
    return error;
}

namespace {

// True when the child was collected (or is gone); false while it runs.
bool ReapIfEnded(pid_t pid, int pidFd)
{
    siginfo_t info{};
    const int rc = waitid(pidFd >= 0 ? idtype_t(P_PIDFD) : P_PID, id_t(pidFd >= 0 ? pidFd : pid), &info,
                          WEXITED | WNOHANG);
    return rc != 0 || info.si_pid != 0;
}

void WatchOnMainThread(pid_t pid, int pidFd)
{
    auto *notifier = new QSocketNotifier(pidFd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, pid, pidFd] {
        if (ReapIfEnded(pid, pidFd)) {
            notifier->setEnabled(false);
            close(pidFd);
            notifier->deleteLater();
        }
    });
}

} // namespace

void ReapWhenEnded(pid_t pid, int pidFd)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (ReapIfEnded(pid, pidFd) || pidFd < 0 || app == nullptr) {
        if (pidFd >= 0) {
            close(pidFd);
        }
        return;
    }
    QMetaObject::invokeMethod(
        app, [pid, pidFd] { WatchOnMainThread(pid, pidFd); }, Qt::QueuedConnection);
}

bool ProcessInfoAvailable()
{
    return QFileInfo::exists(QStringLiteral("/proc/self/exe"));
}

QString ProcessExecutablePath(qint64 processId)
{
    if (processId <= 0) {
        return {};
    }
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(processId));
}

} // namespace Tarn::Platform
