/*
 * Tries to collect the child at once; while it still runs, the pidfd goes to a notifier on the
 * main thread, which collects the child later. Whichever path collects the child also closes the
 * pidfd.
 */
#include "platform/process_reaper.h"
#include "platform/subreaper.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <sys/wait.h>
#include <unistd.h>

namespace Tarn::Platform {

namespace {

// True when the child was collected (or is gone); false while it runs.
bool ReapIfEnded(pid_t pid, int pidFd)
{
    const std::unique_lock own = LockOwnChildren();
    siginfo_t info{};
    const int rc = waitid(pidFd >= 0 ? idtype_t(P_PIDFD) : P_PID, id_t(pidFd >= 0 ? pidFd : pid), &info,
                          WEXITED | WNOHANG);
    // With WNOHANG a running child gives rc 0 and leaves si_pid 0. An error such as ECHILD counts
    // as gone.
    const bool gone = rc != 0 || info.si_pid != 0;
    if (gone) {
        ForgetOwnChild(pid);
    }
    return gone;
}

void WatchOnMainThread(pid_t pid, int pidFd)
{
    auto *notifier = new QSocketNotifier(pidFd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, pid, pidFd] {
        if (ReapIfEnded(pid, pidFd)) {
            // Disabled before the close so that no closed descriptor is watched; deleted later
            // because this runs inside the notifier's own signal.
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

} // namespace Tarn::Platform
