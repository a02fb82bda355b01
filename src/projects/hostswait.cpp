/*
 * Holds a thread until the listed requests in App's host_queue are settled, taking the ids in
 * order and polling the queue through RunOnMain. The wait ends with false at the first failure
 * that belongs to the waiter's own command; otherwise it ends with true, even when the program
 * leaves the running state or RunOnMain refuses before the requests are done.
 */
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runonmain.h"
#include "projects/hosts.h"
#include "runtime/lang.h"

#include <QThread>

namespace Tarn::HOSTS {

namespace {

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
    // The error of another command's request counts as finished here, so a command neither logs
    // nor fails on a change it did not ask for.
    if (request["CmdNum"].Val().ToInt64() != CmdNum || error.isEmpty()) {
        return RequestState::Finished;
    }
    Log::AddErr(CmdNum, (*App)["const"]["hostsfile"].Val().ToString(), error,
                GetLocalizedMessage(QStringLiteral("err_failed_change_hosts"),
                                    QStringLiteral("err_failed_change_hosts")));
    return RequestState::Failed;
}

} // namespace

bool WaitForHosts(const QList<std::int64_t> &ids, std::int64_t CmdNum)
{
    for (const std::int64_t id : ids) {
        while (RunState >= Running) {
            RequestState state = RequestState::Waiting;
            if (!RunOnMain([&] { state = LookAt(id, CmdNum); })) {
                return true;
            }
            if (state == RequestState::Failed) {
                return false;
            }
            if (state == RequestState::Finished) {
                break;
            }
            QThread::msleep(100);
        }
    }
    return true;
}

} // namespace Tarn::HOSTS
