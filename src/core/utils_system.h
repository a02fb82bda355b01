#pragma once

// Queries of the operating system in the forms the settings use (version, language, time zone,
// privileges, services and processes), and the main thread's responsive wait.

#include <QString>

namespace Tarn::Utils {

// Ver is "major.minor.build" of Windows; true when the running system is at least that version (on
// Linux every minimum the program knows is met). False for any other form of Ver.
bool OS_CheckWinSupport(const QString &Ver);
// The English name of the user's language ("German"); "English" when it cannot be told.
QString OS_GetSysLanguage();
// The system zone's standard offset in whole hours as an IANA "Etc" zone: "Etc/GMT0", "Etc/GMT-3" for
// UTC+3, "Etc/GMT+5" for UTC-5.
QString OS_GetTimeZone();
// Milliseconds since 1970-01-01 00:00:00 UTC.
qint64 OS_UnixTimeInMs();
bool OS_IsWin64();
// "" or the reason the privilege could not be changed.
QString OS_SetPrivileges(const QString &Privilege, bool Enabled);
// True when the system service exists and runs.
bool OS_CheckService(const QString &Service);
// The executable of the process; "" when it cannot be read.
QString OS_GetPathByPID(qint64 ProcessID);
// Main thread only: waits at least mSec milliseconds while timers, events and steps handed over by
// other threads keep being served. A non-empty msg goes to the debug output first.
void Process_Sleep(qint64 mSec, const QString &msg);

// The process-status facility: the executable path of a process by its id.
// False when the system's process information cannot be read; asked again at every call.
bool CheckPSAPILoaded();
// The executable path of the process; "" when the facility is missing or the path cannot be read.
QString GetModuleFileNameEx(qint64 ProcessID);
// Whether the program runs with administrator rights.
bool IsUserAnAdmin();

} // namespace Tarn::Utils
