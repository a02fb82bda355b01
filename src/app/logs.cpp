/*
 * Opens the run's three log files below root_dir and writes the opening lines of the general log.
 * The general log is opened early by OpenGeneralLog, and its lock also shows whether another copy
 * runs on this installation. ReopenLogs comes later, once settings and language are loaded, and
 * applies the time stamp and the size limit. WriteBanner needs the language and the constants.
 */
#include "app/logs.h"

#include "app/checks.h"
#include "app/instance.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "platform/filelock.h"
#include "runtime/lang.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

namespace Tarn::Starter {

namespace {

using Platform::LockedOpenMode;

constexpr qint64 MiB = 1048576;
// Equals 100 MiB; from this limit on, StartOpenMode no longer compares sizes.
constexpr qint64 SizeCeiling = 104857600;

QString LogsFolder()
{
    return root_dir + QStringLiteral("/logs");
}

} // namespace

QString GeneralLogFile()
{
    return LogsFolder() + QStringLiteral("/general.log");
}

QString SchedulerLogFile()
{
    return LogsFolder() + QStringLiteral("/scheduler.log");
}

QString ApiLogFile()
{
    return LogsFolder() + QStringLiteral("/api.log");
}

// Appends whatever the file's size, as the limit is applied in ReopenLogs. Failures go to
// DebugLog, because the general log is not open yet.
bool OpenGeneralLog()
{
    const QString folderFailure = CreateFolderWithParents(LogsFolder());
    if (!folderFailure.isEmpty()) {
        Log::DebugLog(
            QStringLiteral("Failed to create the %1 directory: %2").arg(LogsFolder(), folderFailure));
        return false;
    }
    // A copy that runs on this installation holds the log: the single-instance rule applies to it, and a
    // copy that is ending (a restart) is waited for.
    QString failure = Log::Logger.Open(GeneralLogFile(), LockedOpenMode::Append);
    // Waits only while some process holds the lock, with up to 20 retries of 250 ms; any other
    // failure, such as missing rights, ends the loop at once.
    for (int waited = 0;
         !failure.isEmpty() && Platform::LockHolder(GeneralLogFile()) && waited < Starter::RetryLimit;
         waited += Starter::RetryInterval) {
        QThread::msleep(Starter::RetryInterval);
        failure = Log::Logger.Open(GeneralLogFile(), LockedOpenMode::Append);
    }
    if (failure.isEmpty()) {
        return true;
    }
    // The holder is asked for again, since it may have gone during the wait; then the open error
    // is reported instead.
    if (const std::optional<qint64> holder = Platform::LockHolder(GeneralLogFile())) {
        Log::DebugLog(Starter::SingleInstanceMessage() + QStringLiteral(" It runs as PID %1.").arg(*holder));
    } else {
        Log::DebugLog(QStringLiteral("OpenLogFile error: %1: %2").arg(GeneralLogFile(), failure));
    }
    return false;
}

// With a limit of 10, a file of 10485760 bytes is kept and one byte more empties it. A limit of 0
// empties the log at each start, and 100 or more lets it grow without a check.
LockedOpenMode StartOpenMode(const QString &file, qint64 limitMiB)
{
    const QFileInfo info(file);
    const qint64 limit = limitMiB * MiB;
    if (!info.exists() || limitMiB == 0 || (limit < SizeCeiling && info.size() > limit)) {
        return LockedOpenMode::Empty;
    }
    return LockedOpenMode::Append;
}

bool ReopenLogs()
{
    const QString stamp = u'[' + Lang("datetime_format") + u']';
    const qint64 limit = (*App)["settings"]["general"]["log_max_filesize"].Val().ToInt64();
    struct LogFile
    {
        Log::TLogger &Logger;
        QString File;
    };
    const LogFile logs[] = {{Log::Logger, GeneralLogFile()},
                            {Log::SchedulerLogger, SchedulerLogFile()},
                            {Log::WebLogger, ApiLogFile()}};
    // All stamps are set before the first file is opened, so an error about a later file already
    // carries the new format in the general log.
    for (const LogFile &log : logs) {
        log.Logger.SetTimeStampFormat(stamp);
    }
    for (const LogFile &log : logs) {
        // The general log is open already: opening it again keeps its lock, so no other copy can take
        // it in between.
        const QString failure = log.Logger.Open(log.File, StartOpenMode(log.File, limit));
        if (failure.isEmpty()) {
            continue;
        }
        // The general log cannot report its own failure, so that one goes to DebugLog. It stands
        // first in the list, so it is open when one of the others fails.
        if (&log.Logger == &Log::Logger) {
            Log::DebugLog(QStringLiteral("%1 %2: %3").arg(Lang("err_failed_open_log"), log.File, failure));
        } else {
            Log::ErrLog(QString(), QString(), log.File, failure, Lang("err_failed_open_log"));
        }
        return false;
    }
    return true;
}

// Reads texts and constants without a check, so it must follow LoadLanguage and FillConstants. The
// rule is 78 em dashes.
void WriteBanner()
{
    const QString rule(78, QChar(0x2014));
    Log::Log(rule);
    Log::Log(Lang("starting") + u' ' + QCoreApplication::applicationName());
    Log::Log(rule);
    Log::Log((*App)["const"]["windows"].Val().ToString());
    Log::Log(QStringLiteral("Corvane v") + (*App)["const"]["version"].Val().ToString() +
             QStringLiteral(" x64"));
}

} // namespace Tarn::Starter
