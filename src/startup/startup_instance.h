#pragma once

// The single-instance check of start-up: with a mutex name in system.dat, only one copy of the program
// runs on the machine.

#include <QString>

namespace Tarn::Starter {

// True when this process is the only one that holds the mutex MutexName. With KeepMutex the mutex stays
// held (in MutexHandle) for the rest of the process's life; without, it is released at once.
bool Process_IsSingleInstance(const QString &MutexName, bool KeepMutex);

// Tries every intervalMs until the mutex is free or limitMs have been waited, then takes it for good.
// The thread sleeps in between: no event is handled, so no timer tick runs meanwhile.
bool WaitForSingleInstance(const QString &MutexName, int intervalMs, int limitMs);

// Start-up's step: nothing to do without a mutex name; otherwise up to 5000 ms of retries, and a
// failure reported through DebugLog.
bool TakeSingleInstance();

} // namespace Tarn::Starter
