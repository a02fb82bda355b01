#pragma once

// The lock file temp/Corvane.lock: held from start-up to shutdown, so a second copy of the program on
// the same installation cannot start.

#include <QString>

namespace Tarn::Starter {

QString LockFilePath();

// Creates (or empties) the lock file and keeps it locked in lockfs; false, reported in the general log,
// when it cannot be created or another copy holds it.
bool TakeLockFile();

} // namespace Tarn::Starter
