#include "projects/hostsblock.h"

#include "catalogue/banner.h"
#include "core/assocarrays.h"
#include "core/clock.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/quietqueue.h"
#include "core/utils_system.h"
#include "platform/handover.h"
#include "projects/hostsfile.h"
#include "runtime/handlerguard.h"
#include "runtime/lang.h"
#include "runtime/mainpass.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace Tarn::HOSTS {

namespace {

constexpr qint64 RemovalDelayMs = 150000;
constexpr int WriteAttempts = 11;
constexpr qsizetype LargeFileLines = 100000;

// One rewrite of the file at a time in this process: the file's own lock refuses a second one at once,
// and a writer that opened the file before the other renamed its copy over it would read stale lines.
std::mutex fileMutex;

const QString PassName = QStringLiteral("Tarn.HOSTS.Update_Hosts");

bool Never()
{
    return false;
}

// Once the program stops, a rewrite on the pool gives up its retries: shutdown removes the block anyway.
bool Stopping()
{
    return RunState < Running;
}

QString HostsPath()
{
    return (*App)["const"]["hostsfile"].Val().ToString();
}

// Runs attempt up to 11 times, 200 to 249 ms apart, until it raises nothing, or until stopping() holds
// after a failure; "" or the last failure.
template <typename Attempt> QString WithRetries(Attempt attempt, bool (*stopping)())
{
    QString error;
    for (int round = 1; round <= WriteAttempts; ++round) {
        try {
            const std::lock_guard lock(fileMutex);
            attempt();
            return {};
        } catch (const EError &e) {
            error = e.Message();
        }
        if (round == WriteAttempts || stopping()) {
            break;
        }
        QThread::msleep(200 + QRandomGenerator::global()->bounded(50));
    }
    return error;
}

// Flushes, and once more after 250 ms when that failed and we are not stopping; the last flush's result.
QString FlushTwice(bool (*stopping)())
{
    QString error = Clear_Dns_Cache();
    if (!error.isEmpty() && !stopping()) {
        QThread::msleep(250);
        error = Clear_Dns_Cache();
    }
    return error;
}

QStringList Banner()
{
    const QString text =
        Env::Add_Warning(QString(), QStringLiteral("#"), QStringLiteral("hosts"), true, QStringLiteral("\n"))
            .trimmed();
    return text.split(QLatin1Char('\n'));
}

QString DateLine()
{
    return QStringLiteral("# DATE: ") + Clock::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" ROOT: ") + root_dir;
}

bool HoldsBlock(const QStringList &lines)
{
    return std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.contains(HostsStartMarker, Qt::CaseInsensitive);
    });
}

// One pass: the requests taken with copies of all the rewrite needs from App, then what it found.
struct Rewrite
{
    QList<qint64> ids;
    QList<HostsChange> changes;
    QString path;
    QString dateLine;
    QStringList banner;
    bool warned = false; // the large file was reported in this run already
    bool large = false;  // this pass found the file over the limit and reports it
    QString writeError;
    QString flushError;
};

// A pass whose rewrite runs on the pool; ended once its results are in.
struct Job
{
    Rewrite rewrite;
    std::atomic<bool> ended{false};
};

// Main thread: at most one rewrite is in flight, and no pass takes requests meanwhile, so the file
// sees the requests in the order of their ids.
std::shared_ptr<Job> inFlight;

TQuietQueue quietQueue;

// Main thread: takes the waiting requests and drops finished ones whose delay is over; nothing when no
// request waits or a rewrite is in flight.
std::optional<Rewrite> TakeRewrite()
{
    TAssoc &queue = (*App)["host_queue"];
    if (inFlight || queue.Count() == 0) {
        return std::nullopt;
    }
    Rewrite rewrite;
    const qint64 now = Utils::OS_UnixTimeInMs();
    quietQueue.BeginScan(queue);
    for (const Variant &key : queue.IntAscKeys()) {
        TAssoc &request = queue[key];
        if (!request.IsSet("ready")) {
            quietQueue.Busy();
            continue;
        }
        if (!request["done"].Val().ToBool()) {
            rewrite.ids.append(key.ToInt64());
            rewrite.changes.append({request["domain"].Val().ToString(), request["ip"].Val().ToString()});
            quietQueue.Busy();
        } else if (const qint64 ctime = request["ctime"].Val().ToInt64(); now - ctime > RemovalDelayMs) {
            queue.Remove(key);
        } else {
            quietQueue.Finished(ctime + RemovalDelayMs + 1);
        }
    }
    quietQueue.EndScan(&queue);
    if (rewrite.ids.isEmpty()) {
        return std::nullopt;
    }
    rewrite.path = HostsPath();
    rewrite.dateLine = DateLine();
    rewrite.banner = Banner();
    rewrite.warned = (*App)["dnsfail"].Val().ToBool();
    return rewrite;
}

// Any thread, App untouched: one rewrite with up to 11 attempts, then the flush.
void RunRewrite(Rewrite &rewrite, bool (*stopping)())
{
    QByteArray composed;
    rewrite.writeError = WithRetries(
        [&] {
            THostsFile file(rewrite.path);
            file.Open();
            // A file emptied by a failed attempt of this pass gets back the text that attempt composed.
            const HostsText text = DecodeHostsText(file.Bytes().isEmpty() ? composed : file.Bytes());
            if (!rewrite.warned && text.lines.size() > LargeFileLines) {
                rewrite.warned = rewrite.large = true;
            }
            composed = EncodeHostsText(ComposeHostsFile(rewrite.dateLine, rewrite.banner, rewrite.changes,
                                                        SplitHostsBlock(text.lines)),
                                       text);
            file.Write(composed);
        },
        stopping);
    // Linux has no DNS client service to be stopped: the check always passes.
    rewrite.flushError = FlushTwice(stopping);
}

// Main thread: reports what the pass found and marks its requests done with its error.
void FinishRewrite(const Rewrite &rewrite)
{
    if (rewrite.large) {
        Log::ErrLog(QString(), QString(), rewrite.path, QString(), Lang(QStringLiteral("hosts_100k_warning")),
                    false, 259);
        (*App)["dnsfail"].SetVal(true);
    }
    if (!rewrite.writeError.isEmpty()) {
        Log::ErrLog(QString(), QString(), rewrite.path, rewrite.writeError,
                    Lang(QStringLiteral("err_failed_change_hosts")), false, 259);
    }
    if (!rewrite.flushError.isEmpty()) {
        Log::ErrLog(QString(), QString(), QString(), rewrite.flushError,
                    Lang(QStringLiteral("err_clear_dns_cache")), false, 259);
    }
    QString requestError;
    if (!rewrite.writeError.isEmpty()) {
        requestError =
            Lang(QStringLiteral("err_failed_change_hosts")) + QStringLiteral(": ") + rewrite.writeError;
    } else if (!rewrite.flushError.isEmpty()) {
        requestError =
            Lang(QStringLiteral("err_clear_dns_cache")) + QStringLiteral(": ") + rewrite.flushError;
    }
    TAssoc &queue = (*App)["host_queue"];
    for (const qint64 id : rewrite.ids) {
        if (queue.IsSet(id)) {
            queue[id]["done"].SetVal(true);
            queue[id]["error"].SetVal(requestError);
        }
    }
}

enum class RequestState { Waiting, Finished, Failed };

// Main thread: where request id stands; a failure of the waiter's own command is recorded here.
RequestState LookAt(std::int64_t id, std::int64_t CmdNum)
{
    TAssoc &queue = (*App)["host_queue"];
    if (!queue.IsSet(id)) {
        return RequestState::Finished;
    }
    TAssoc &request = queue[id];
    if (!request["done"].Val().ToBool()) {
        return RequestState::Waiting;
    }
    const QString error = request["error"].Val().ToString();
    if (request["CmdNum"].Val().ToInt64() != CmdNum || error.isEmpty()) {
        return RequestState::Finished;
    }
    Log::AddErr(CmdNum, (*App)["const"]["hostsfile"].Val().ToString(), error,
                GetLocalizedMessage(QStringLiteral("err_failed_change_hosts"),
                                    QStringLiteral("err_failed_change_hosts")));
    return RequestState::Failed;
}

struct Waiter
{
    QList<std::int64_t> ids; // those not seen finished yet, in order
    std::int64_t CmdNum = 0;
    std::function<void(bool)> then;
    std::optional<bool> written; // set once the wait is over
};

std::list<Waiter> waiters;
bool lookScheduled = false;

std::optional<bool> Outcome(Waiter &waiter)
{
    if (RunState < Running) {
        return true;
    }
    while (!waiter.ids.isEmpty()) {
        switch (LookAt(waiter.ids.first(), waiter.CmdNum)) {
        case RequestState::Waiting:
            return std::nullopt;
        case RequestState::Failed:
            return false;
        case RequestState::Finished:
            waiter.ids.removeFirst();
        }
    }
    return true;
}

void LookAtWaiters()
{
    std::list<Waiter> over;
    for (auto it = waiters.begin(); it != waiters.end();) {
        it->written = Outcome(*it);
        const auto next = std::next(it);
        if (it->written) {
            over.splice(over.end(), waiters, it);
        }
        it = next;
    }
    // The program's stop and a request taken out of the queue are seen by looking again.
    if (!waiters.empty() && !lookScheduled) {
        lookScheduled = true;
        QTimer::singleShot(100, QCoreApplication::instance(), [] {
            lookScheduled = false;
            LookAtWaiters();
        });
    }
    // Taken out first: a then that waits again finds the list in order.
    for (Waiter &waiter : over) {
        waiter.then(*waiter.written);
    }
}

// Main thread, from the event loop: finishes job unless shutdown has taken it over, and may have freed
// App since.
void FinishJob(const std::shared_ptr<Job> &job)
{
    if (job != inFlight) {
        return;
    }
    inFlight.reset();
    FinishRewrite(job->rewrite);
    LookAtWaiters();
    // A failed request fails its command, which a pass finishes.
    MainPass::Wake();
}

} // namespace

std::int64_t Add_Hosts(const QString &domain, const QString &ip, std::int64_t CmdNum, HostsWake wake)
{
    const std::int64_t id = ++cntr;
    try {
        TAssoc &queue = (*App)["host_queue"];
        if (!queue.IsSet(id)) {
            TAssoc &request = queue.Add(id);
            request.Add("domain", domain);
            request.Add("ip", ip);
            request.Add("done", false);
            request.Add("error", QString());
            request.Add("CmdNum", static_cast<qint64>(CmdNum));
            request.Add("ctime", static_cast<qint64>(Utils::OS_UnixTimeInMs()));
            request.Add("ready");
            if (wake == HostsWake::Now) {
                MainPass::Wake();
            }
        }
    } catch (...) {
        // Queueing never fails its caller: a request that could not be built is simply not written.
    }
    return id;
}

void Update_Hosts()
{
    if (quietQueue.Holds((*App)["host_queue"], Utils::OS_UnixTimeInMs())) {
        return;
    }
    std::optional<Rewrite> rewrite = TakeRewrite();
    if (!rewrite) {
        return;
    }
    auto job = std::make_shared<Job>();
    job->rewrite = std::move(*rewrite);
    inFlight = job;
    QThreadPool::globalInstance()->start(Platform::HandedOver([job] {
        RunPoolTask(PassName, [&] { RunRewrite(job->rewrite, Stopping); });
        job->ended = true;
        // Posted, not waited for: once the event loop has stopped, shutdown finishes the job itself.
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app, Platform::HandedOver([job] { RunGuarded(PassName, [&] { FinishJob(job); }); }),
                Qt::QueuedConnection);
        }
    }));
}

void Finish_Hosts_Background()
{
    const std::shared_ptr<Job> job = std::exchange(inFlight, nullptr);
    if (job && job->ended) {
        RunGuarded(PassName, [&] { FinishRewrite(job->rewrite); });
    }
}

void Clear_Hosts()
{
    const QString path = HostsPath();
    const QString error = WithRetries(
        [&] {
            THostsFile file(path);
            file.Open();
            const HostsText text = DecodeHostsText(file.Bytes());
            file.Write(EncodeHostsText(SplitHostsBlock(text.lines).outside, text));
        },
        Never);
    if (!error.isEmpty()) {
        Log::ErrLog(QString(), QString(), path, error, Lang(QStringLiteral("err_failed_change_hosts")), false,
                    259);
    }
    const QString flushError = FlushTwice(Never);
    if (!flushError.isEmpty()) {
        Log::ErrLog(QString(), QString(), QString(), flushError, Lang(QStringLiteral("err_clear_dns_cache")),
                    false, 259);
    }
}

QString Save_User_Hosts(const QString &text, bool latin1)
{
    try {
        const std::lock_guard lock(fileMutex);
        THostsFile file(HostsPath());
        file.Open();
        HostsText format = DecodeHostsText(file.Bytes());
        QStringList lines = SplitHostsLines(text);
        if (HoldsBlock(format.lines)) {
            const HostsParts block{SplitHostsBlock(format.lines).inner, SplitHostsBlock(lines).outside};
            lines = ComposeHostsFile(DateLine(), Banner(), {}, block);
        }
        format.latin1 = latin1;
        file.Write(EncodeHostsText(lines, format));
    } catch (const EError &e) {
        return e.Message();
    }
    return {};
}

void WhenHostsWritten(const QList<std::int64_t> &ids, std::int64_t CmdNum,
                      std::function<void(bool written)> then)
{
    waiters.push_back({ids, CmdNum, std::move(then), std::nullopt});
    LookAtWaiters();
    if (!waiters.empty()) {
        MainPass::Wake();
    }
}

// systemd-resolved is the only resolver cache on Linux desktops that can be flushed; without it
// there is nothing to flush.
QString Clear_Dns_Cache()
{
    if (!QFileInfo::exists(QStringLiteral("/run/systemd/resolve/io.systemd.Resolve"))) {
        return {};
    }
    QProcess flush;
    flush.start(QStringLiteral("resolvectl"), {QStringLiteral("flush-caches")});
    if (!flush.waitForFinished(5000)) {
        const QString error = flush.errorString();
        flush.kill();
        flush.waitForFinished(1000);
        return error;
    }
    if (flush.exitStatus() != QProcess::NormalExit || flush.exitCode() != 0) {
        const QString reason = QString::fromLocal8Bit(flush.readAllStandardError()).trimmed();
        return reason.isEmpty()
                   ? QStringLiteral("resolvectl flush-caches: exit code %1").arg(flush.exitCode())
                   : reason;
    }
    return {};
}

} // namespace Tarn::HOSTS
