#pragma once

// The program's one reading of the time of day. Tests move it ahead to pass a wait without waiting;
// it keeps running with the system's time, so every measured wait still ends.

#include <QDateTime>

namespace Tarn::Clock {

// Milliseconds since 1970-01-01 00:00:00 UTC.
qint64 NowMs();
// The same instant as the system's local time.
QDateTime Now();
// The same instant in UTC.
QDateTime NowUtc();
// From now on the time reads ms later than before (tests only).
void Advance(qint64 ms);
// The time reads the system's time again.
void Reset();

} // namespace Tarn::Clock
