#pragma once

// The program's three logs during start-up: the first opening of the general log, the reopening of all
// three with the language's time stamp and their size limit, and the start banner.

#include "platform/filelock.h"

#include <QString>

namespace Tarn::Starter {

QString GeneralLogFile();
QString SchedulerLogFile();
QString ApiLogFile();

// Creates the logs folder and opens the general log, appending; false (reported through DebugLog) on a
// failure. From here on failures are reported in the log.
[[nodiscard]] bool OpenGeneralLog();

// Emptied at start when the file is missing, the limit is 0, or the file is larger than a limit below
// 100 MiB; continued otherwise. limitMiB is settings.general.log_max_filesize.
Platform::LockedOpenMode StartOpenMode(const QString &file, qint64 limitMiB);

// Gives the three logs the stamp "[" + datetime_format + "]" and opens them in the order general,
// scheduler, API, each emptied or continued. The general log stays locked throughout. False (reported)
// at the first log that cannot be opened.
[[nodiscard]] bool ReopenLogs();

// The five lines that mark a start in the general log.
void WriteBanner();

} // namespace Tarn::Starter
