#include "platform/handover.h"
#include "platform/process.h"
#include "platform/subreaper.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <dirent.h>
#include <iterator>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>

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

// The pidfds the main thread watches, in one epoll set behind one notifier: with a notifier each, every
// turn of the event loop polled every module's pidfd. The callback of a ready pidfd says whether it is
// done; if not, the pidfd is watched again.
class EndWatch
{
public:
    using Ready = std::function<bool()>;

    // Main thread only; false when there is no application or no epoll set.
    static bool Add(int pidFd, Ready ready)
    {
        EndWatch &watch = Instance();
        if (!watch.Armed()) {
            return false;
        }
        const quint64 key = ++watch.fLastKey;
        epoll_event event{};
        event.events = EPOLLIN | EPOLLONESHOT;
        event.data.u64 = key;
        if (epoll_ctl(watch.fEpoll, EPOLL_CTL_ADD, pidFd, &event) != 0) {
            return false;
        }
        watch.fWaiting.emplace(key, Entry{pidFd, std::move(ready)});
        return true;
    }

private:
    struct Entry
    {
        int PidFd;
        Ready Callback;
    };

    static EndWatch &Instance()
    {
        static EndWatch watch;
        return watch;
    }

    // The set lives with the application: what waits in it goes when the application goes.
    bool Armed()
    {
        if (fNotifier) {
            return true;
        }
        QCoreApplication *app = QCoreApplication::instance();
        if (app == nullptr) {
            return false;
        }
        fEpoll = epoll_create1(EPOLL_CLOEXEC);
        if (fEpoll < 0) {
            return false;
        }
        fNotifier = new QSocketNotifier(fEpoll, QSocketNotifier::Read, app);
        QObject::connect(fNotifier, &QSocketNotifier::activated, fNotifier, [this] { Drain(); });
        QObject::connect(fNotifier, &QObject::destroyed, [this] {
            fWaiting.clear();
            close(fEpoll);
            fEpoll = -1;
        });
        return true;
    }

    void Drain()
    {
        epoll_event events[64];
        const int count = epoll_wait(fEpoll, events, int(std::size(events)), 0);
        for (int i = 0; i < count; ++i) {
            const auto found = fWaiting.find(events[i].data.u64);
            if (found == fWaiting.end()) {
                continue;
            }
            Entry entry = std::move(found->second);
            fWaiting.erase(found);
            // Out of the set before the callback, which may close the pidfd or watch it anew.
            epoll_ctl(fEpoll, EPOLL_CTL_DEL, entry.PidFd, nullptr);
            if (!entry.Callback()) {
                Add(entry.PidFd, std::move(entry.Callback));
            }
        }
    }

    int fEpoll = -1;
    QPointer<QSocketNotifier> fNotifier;
    quint64 fLastKey = 0;
    std::unordered_map<quint64, Entry> fWaiting;
};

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
    // A pidfd reads as ready once its process has ended, also when that was before this call.
    return fPidFd >= 0 && EndWatch::Add(fPidFd, [ended = std::move(ended)] {
               ended();
               return true;
           });
}

bool ChildProcess::EndedBySignal()
{
    siginfo_t info{};
    return WaitFor(fPid, fPidFd, WEXITED | WNOHANG | WNOWAIT, info) == 0 && info.si_pid != 0 &&
           (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED);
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

namespace {

// True when the child was collected (or is gone); false while it runs.
bool ReapIfEnded(pid_t pid, int pidFd)
{
    const std::unique_lock own = LockOwnChildren();
    siginfo_t info{};
    const int rc = waitid(pidFd >= 0 ? idtype_t(P_PIDFD) : P_PID, id_t(pidFd >= 0 ? pidFd : pid), &info,
                          WEXITED | WNOHANG);
    const bool gone = rc != 0 || info.si_pid != 0;
    if (gone) {
        ForgetOwnChild(pid);
    }
    return gone;
}

void WatchOnMainThread(pid_t pid, int pidFd)
{
    const bool watched = EndWatch::Add(pidFd, [pid, pidFd] {
        if (!ReapIfEnded(pid, pidFd)) {
            return false;
        }
        close(pidFd);
        return true;
    });
    if (!watched) {
        close(pidFd); // collected by the system when this program ends
    }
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
    QMetaObject::invokeMethod(app, HandedOver([pid, pidFd] { WatchOnMainThread(pid, pidFd); }),
                              Qt::QueuedConnection);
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

// "pid (comm) state ppid pgrp session ... starttime" with starttime the 22nd field; comm may hold
// blanks and parentheses, so the fields are counted from the last ")".
std::optional<ProcessStat> ReadProcessStat(quint32 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray line = file.readAll();
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < open) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    if (fields.size() < 20) {
        return std::nullopt;
    }
    ProcessStat stat;
    stat.Pid = pid;
    stat.Zombie = fields[0] == "Z";
    stat.Parent = fields[1].toUInt();
    stat.Group = fields[2].toUInt();
    stat.Session = fields[3].toUInt();
    stat.StartTime = fields[19].toULongLong();
    stat.Comm = QString::fromUtf8(line.mid(open + 1, close - open - 1));
    return stat;
}

std::optional<QList<ProcessStat>> ProcessSnapshot()
{
    DIR *proc = opendir("/proc");
    if (proc == nullptr) {
        return std::nullopt;
    }
    QList<ProcessStat> stats;
    while (const dirent *item = readdir(proc)) {
        bool numeric = false;
        const quint32 pid = QByteArray(item->d_name).toUInt(&numeric);
        if (numeric) {
            if (std::optional<ProcessStat> stat = ReadProcessStat(pid)) {
                stats.append(*stat);
            }
        }
    }
    closedir(proc);
    return stats;
}

std::optional<QByteArray> ProcessEnvironmentValue(quint32 pid, const QByteArray &name)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray prefix = name + '=';
    for (const QByteArray &entry : file.readAll().split('\0')) {
        if (entry.startsWith(prefix)) {
            return entry.mid(prefix.size());
        }
    }
    return std::nullopt;
}

} // namespace Tarn::Platform
