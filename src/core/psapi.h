#pragma once

// The process-status facility: the executable path of a process by its id.

#include <QString>

namespace Tarn::PsAPI {

// False when the system's process information cannot be read; asked again at every call.
bool CheckPSAPILoaded();
// The executable path of the process; "" when the facility is missing or the path cannot be read.
QString GetModuleFileNameEx(qint64 ProcessID);

} // namespace Tarn::PsAPI
