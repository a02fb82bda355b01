/*
 * Keeps the program's marked block in the hosts file up to date and flushes the resolver cache
 * after changes. Add_Hosts only queues a request; Update_Hosts later writes all waiting requests
 * in one rewrite, flushes, and stores the shared result in each of them. WhenHostsWritten lets a
 * caller wait for its requests without blocking: its callback runs once they are finished, one has
 * failed or the program stops. Clear_Hosts and Save_User_Hosts change the file directly, past the
 * queue.
 */
#include "projects/hosts.h"

#include "catalogue/banner.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/utils_system.h"
#include "projects/hostsfile.h"
#include "runtime/lang.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <list>
#include <optional>

namespace Tarn::HOSTS {

namespace {

// 150 seconds, counted from queueing (ctime) and not from the write. Until then a finished request
// stays, so that waiters can still read its error.
constexpr qint64 RemovalDelayMs = 150000;
constexpr int WriteAttempts = 11;
constexpr qsizetype LargeFileLines = 100000;

// Set before the first queued write is tried, so it is true even if that write fails. Nothing
// resets it, not even Clear_Hosts.
std::atomic<bool> blockOwned{false};

QString HostsPath()
{
    return (*App)["const"]["hostsfile"].Val().ToString();
}

// Runs attempt up to 11 times, 200 to 249 ms apart, until it raises nothing; "" or the last failure.
template <typename Attempt> QString WithRetries(Attempt attempt)
{
    QString error;
    for (int round = 1; round <= WriteAttempts; ++round) {
        try {
            attempt();
            return {};
        } catch (const EError &e) {
            // Only EError leads to another attempt; any other exception leaves at once. The last
            // message replaces earlier ones.
            error = e.Message();
        }
        // No pause follows the last attempt, so the calling thread sleeps ten times at most, about
        // 2 to 2.5 seconds in all.
        if (round < WriteAttempts) {
            QThread::msleep(200 + QRandomGenerator::global()->bounded(50));
        }
    }
    return error;
}

// Flushes, and once more after 250 ms when that failed; the result of the last flush.
QString FlushTwice()
{
    // Each flush may take about 6 seconds when the command hangs, so the worst case here is a
    // little over 12 seconds.
    QString error = Clear_Dns_Cache();
    if (!error.isEmpty()) {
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

// One rewrite's requests: ids and changes are filled together, so equal positions belong to the
// same request.
struct Pass
{
    QList<qint64> ids;
    QList<HostsChange> changes;
};

// Takes the waiting requests and drops finished ones whose delay is over.
Pass TakeRequests(TAssoc &queue)
{
    Pass pass;
    const qint64 now = Utils::OS_UnixTimeInMs();
    // Ids count up as requests are queued, so changes are applied in the order they were asked
    // for.
    for (const Variant &key : queue.IntAscKeys()) {
        TAssoc &request = queue[key];
        if (!request.IsSet("ready")) {
            continue;
        }
        if (!request["done"].Val().ToBool()) {
            pass.ids.append(key.ToInt64());
            pass.changes.append({request["domain"].Val().ToString(), request["ip"].Val().ToString()});
        } else if (now - request["ctime"].Val().ToInt64() > RemovalDelayMs) {
            queue.Remove(key);
        }
    }
    return pass;
}

QString DateLine()
{
    return QStringLiteral("# DATE: ") +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" ROOT: ") + root_dir;
}

bool HoldsBlock(const QStringList &lines)
{
    return std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.contains(HostsStartMarker, Qt::CaseInsensitive);
    });
}

// One rewrite with up to 11 attempts; "" or the last attempt's failure.
QString WriteRequests(const QList<HostsChange> &changes)
{
    const QString path = HostsPath();
    const QString dateLine = DateLine();
    const QStringList banner = Banner();
    // Lives outside the lambda so that it survives from one attempt to the next.
    QByteArray composed;
    return WithRetries([&] {
        THostsFile file(path);
        file.Open();
        // A file emptied by a failed attempt of this pass gets back the text that attempt composed.
        const HostsText text = DecodeHostsText(file.Bytes().isEmpty() ? composed : file.Bytes());
        // dnsfail keeps the warning from being logged again by a retry or a later pass. It takes
        // more than 100000 lines, so exactly 100000 stay silent.
        if (!(*App)["dnsfail"].Val().ToBool() && text.lines.size() > LargeFileLines) {
            Log::ErrLog(QString(), QString(), path, QString(), Lang(QStringLiteral("hosts_100k_warning")),
                        false, 259);
            (*App)["dnsfail"].SetVal(true);
        }
        composed =
            EncodeHostsText(ComposeHostsFile(dateLine, banner, changes, SplitHostsBlock(text.lines)), text);
        // composed must be assigned before this call: if the write empties the file and then
        // fails, the next attempt starts from it.
        file.Write(composed);
    });
}

enum class RequestState { Waiting, Finished, Failed };

// Main thread: where request id stands; a failure of the waiter's own command is recorded here.
RequestState LookAt(std::int64_t id, std::int64_t CmdNum)
{
    TAssoc &queue = (*App)["host_queue"];
    // A request no longer in the queue counts as finished, because TakeRequests removes only those
    // already done.
    if (!queue.IsSet(id)) {
        return RequestState::Finished;
    }
    TAssoc &request = queue[id];
    if (!request["done"].Val().ToBool()) {
        return RequestState::Waiting;
    }
    const QString error = request["error"].Val().ToString();
    // A failure belongs to the command that queued the request. A waiter of command 7 sees a
    // failed request of command 5 as finished.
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
    // When the program is not running, waits end as if written, so that no caller is held up.
    if (RunState < Running) {
        return true;
    }
    // Looks no further than the first waiting id: with 4 done and 5 and 6 waiting, the list
    // shrinks to 5, 6 and there is no outcome yet. A failure ends the wait at once, leaving later
    // ids unread.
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
        // Taken before the splice, after which it belongs to the other list and would lead the
        // loop there.
        const auto next = std::next(it);
        if (it->written) {
            over.splice(over.end(), waiters, it);
        }
        it = next;
    }
    // The program's stop and a request taken out of the queue are seen by looking again.
    if (!waiters.empty() && !lookScheduled) {
        // One pending timer serves all waiters, however often this function is called meanwhile.
        lookScheduled = true;
        QTimer::singleShot(100, QCoreApplication::instance(), [] {
            // Cleared before looking, or the next look could not be scheduled.
            lookScheduled = false;
            LookAtWaiters();
        });
    }
    // Taken out first: a then that waits again finds the list in order.
    for (Waiter &waiter : over) {
        waiter.then(*waiter.written);
    }
}

} // namespace

std::int64_t Add_Hosts(const QString &domain, const QString &ip, std::int64_t CmdNum)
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
            // Must stay last: TakeRequests skips a request without this key, so a half-built one
            // is never written.
            request.Add("ready");
        }
    } catch (...) {
        // Queueing never fails its caller: a request that could not be built is simply not written.
    }
    return id;
}

void Update_Hosts()
{
    TAssoc &queue = (*App)["host_queue"];
    if (queue.Count() == 0) {
        return;
    }
    const Pass pass = TakeRequests(queue);
    if (pass.ids.isEmpty()) {
        return;
    }
    blockOwned = true;
    const QString writeError = WriteRequests(pass.changes);
    // Linux has no DNS client service to be stopped: the check always passes.
    const QString flushError = FlushTwice();

    if (!writeError.isEmpty()) {
        Log::ErrLog(QString(), QString(), HostsPath(), writeError,
                    Lang(QStringLiteral("err_failed_change_hosts")), false, 259);
    }
    if (!flushError.isEmpty()) {
        Log::ErrLog(QString(), QString(), QString(), flushError, Lang(QStringLiteral("err_clear_dns_cache")),
                    false, 259);
    }
    // A write failure takes precedence over a flush failure. A failed flush alone also marks the
    // requests as failed, although the file was written.
    QString requestError;
    if (!writeError.isEmpty()) {
        requestError = Lang(QStringLiteral("err_failed_change_hosts")) + QStringLiteral(": ") + writeError;
    } else if (!flushError.isEmpty()) {
        requestError = Lang(QStringLiteral("err_clear_dns_cache")) + QStringLiteral(": ") + flushError;
    }
    for (const qint64 id : pass.ids) {
        // The check matters because indexing a missing id could add an empty request to the queue.
        if (queue.IsSet(id)) {
            queue[id]["done"].SetVal(true);
            queue[id]["error"].SetVal(requestError);
        }
    }
    // Answers waiters right after the pass instead of at the next timer look.
    LookAtWaiters();
}

void Clear_Hosts()
{
    const QString path = HostsPath();
    const QString error = WithRetries([&] {
        THostsFile file(path);
        file.Open();
        const HostsText text = DecodeHostsText(file.Bytes());
        // Writing back only the lines outside the block removes it; the text format read from the
        // file is kept. Queued requests are not touched.
        file.Write(EncodeHostsText(SplitHostsBlock(text.lines).outside, text));
    });
    if (!error.isEmpty()) {
        Log::ErrLog(QString(), QString(), path, error, Lang(QStringLiteral("err_failed_change_hosts")), false,
                    259);
    }
    const QString flushError = FlushTwice();
    if (!flushError.isEmpty()) {
        Log::ErrLog(QString(), QString(), QString(), flushError, Lang(QStringLiteral("err_clear_dns_cache")),
                    false, 259);
    }
}

QString Save_User_Hosts(const QString &text, bool latin1)
{
    try {
        THostsFile file(HostsPath());
        file.Open();
        HostsText format = DecodeHostsText(file.Bytes());
        QStringList lines = SplitHostsLines(text);
        if (HoldsBlock(format.lines)) {
            // The block's content comes from the file and everything else from the given text, so
            // edits made inside the block are dropped. The empty change list leaves the entries to
            // the block as read.
            const HostsParts block{SplitHostsBlock(format.lines).inner, SplitHostsBlock(lines).outside};
            lines = ComposeHostsFile(DateLine(), Banner(), {}, block);
        }
        // The caller's choice of encoding replaces the detected one; the rest of the format stays
        // that of the file.
        format.latin1 = latin1;
        file.Write(EncodeHostsText(lines, format));
    } catch (const EError &e) {
        return e.Message();
    }
    return {};
}

bool Hosts_BlockOwned()
{
    return blockOwned;
}

void WhenHostsWritten(const QList<std::int64_t> &ids, std::int64_t CmdNum,
                      std::function<void(bool written)> then)
{
    // The callback can run before this function returns, at once for an empty id list. Main
    // thread, as LookAt requires.
    waiters.push_back({ids, CmdNum, std::move(then), std::nullopt});
    LookAtWaiters();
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
        // Read before kill, which would replace the reason with that of a crashed process. This
        // branch also covers a command that could not be started.
        const QString error = flush.errorString();
        flush.kill();
        // Gives the killed process up to a second to end before the QProcess object is destroyed.
        flush.waitForFinished(1000);
        return error;
    }
    if (flush.exitStatus() != QProcess::NormalExit || flush.exitCode() != 0) {
        // The command's own words are preferred; with nothing on standard error, exit code 1 gives
        // "resolvectl flush-caches: exit code 1", so a failure does not return the empty string
        // that means success.
        const QString reason = QString::fromLocal8Bit(flush.readAllStandardError()).trimmed();
        return reason.isEmpty()
                   ? QStringLiteral("resolvectl flush-caches: exit code %1").arg(flush.exitCode())
                   : reason;
    }
    return {};
}

} // namespace Tarn::HOSTS
