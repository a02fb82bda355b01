#pragma once

// One running copy: the single-instance mutex named in system.dat, and the lock file
// temp/Corvane.lock held from start-up to shutdown, so a second copy on the same installation cannot start.

#include <QString>

namespace Tarn::Starter {

// True when this process is the only one that holds the mutex MutexName. With KeepMutex the mutex stays
// held (in MutexHandle) for the rest of the process's life; without, it is released at once.
bool Process_IsSingleInstance(const QString &MutexName, bool KeepMutex);

// Tries every intervalMs until the mutex is free or limitMs have been waited, then takes it for good.
// The thread sleeps in between: no event is handled, so no timer tick runs meanwhile.
bool WaitForSingleInstance(const QString &MutexName, int intervalMs, int limitMs);

// The single-instance waits: a try every RetryInterval ms for up to RetryLimit ms.
inline constexpr int RetryInterval = 250;
inline constexpr int RetryLimit = 5000;

// "Only a single instance of this application can run!" in the program's language.
QString SingleInstanceMessage();

// Start-up's step: nothing to do without a mutex name; otherwise up to 5000 ms of retries, and a
// failure reported through DebugLog.
[[nodiscard]] bool TakeSingleInstance();

// The lock file temp/Corvane.lock: held from start-up to shutdown, so a second copy of the program on
// the same installation cannot start.

QString LockFilePath();

// Removes the temporary copies that an earlier run killed while it wrote a file left in system/, data/
// and the folders just below it, and beside the hosts file. Called once the general log's lock shows
// that no other copy runs on this installation.
void RemoveLeftTempCopies();

// Creates (or empties) the lock file and keeps it locked in lockfs; false, reported in the general log,
// when it cannot be created or another copy holds it.
[[nodiscard]] bool TakeLockFile();

} // namespace Tarn::Starter
