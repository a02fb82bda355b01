/*
 * Runs work so that its exceptions end as log entries. FailureOf turns whatever is thrown into a
 * message, and it wraps the reports as well as the work, so a report that throws falls back to
 * LogUnreported. RunGuarded reports on the calling thread, while RunPoolTask passes the report
 * through RunOnMain.
 */
#include "runtime/handlerguard.h"

#include "core/error.h"
#include "core/log.h"
#include "core/runonmain.h"

#include <optional>

namespace Tarn {

namespace {

// The message of the exception that work throws; nothing when it returns.
std::optional<QString> FailureOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const EError &error) {
        return error.Message();
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
    return std::nullopt;
}

// The line that is left when the report itself failed (no tree, no main thread); any thread.
void LogUnreported(const QString &where, const QString &reason, const std::optional<QString> &reportFailure)
{
    QString line = where + QStringLiteral(": ") + reason;
    if (reportFailure) {
        line += QStringLiteral(" (its report failed: ") + *reportFailure + u')';
    }
    Log::Log(line);
}

void Report(const QString &where, const QString &reason)
{
    if (const std::optional<QString> failure = FailureOf([&] { Log::ErrLog({}, {}, where, reason, {}); })) {
        LogUnreported(where, reason, failure);
    }
}

} // namespace

void RunGuarded(const QString &where, const std::function<void()> &work)
{
    if (const std::optional<QString> reason = FailureOf(work)) {
        Report(where, *reason);
    }
}

void RunPoolTask(const QString &where, const std::function<void()> &work, const TPoolFailure &report)
{
    const std::optional<QString> reason = FailureOf(work);
    if (!reason) {
        return;
    }
    // Stays false both when RunOnMain declines the report and when the report throws; only in the
    // second case does failure hold a text for the plain line.
    bool reported = false;
    const std::optional<QString> failure = FailureOf([&] {
        // The lambda refers to this call's locals, so it must have finished before RunOnMain
        // returns.
        reported = RunOnMain([&] {
            if (report) {
                report(*reason);
            } else {
                Log::ErrLog({}, {}, where, *reason, {});
            }
        });
    });
    if (!reported) {
        LogUnreported(where, *reason, failure);
    }
}

} // namespace Tarn
