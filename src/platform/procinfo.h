#pragma once

// Facts about other processes by their process id.

#include <QString>

namespace Tarn::Platform {

// True when the system's process information can be read at all.
bool ProcessInfoAvailable();
// The full path of the executable the process runs; "" when the process does not exist or its path
// cannot be read.
QString ProcessExecutablePath(qint64 processId);

} // namespace Tarn::Platform
