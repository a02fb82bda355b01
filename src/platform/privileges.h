#pragma once

// The rights of the running process.

#include <QString>

namespace Tarn::Platform {

// True when the process runs with the system administrator's rights.
bool IsAdministrator();
// Enables or disables a named privilege of the process; "" or the reason it failed. Where the
// system has no such privileges there is nothing to do.
QString SetPrivilege(const QString &name, bool enabled);

} // namespace Tarn::Platform
