#pragma once

// The state of a system service (a systemd unit on Linux).

#include <QString>

namespace Tarn::Platform {

// Unit names as systemd allows them; anything else is never handed to the service manager.
bool IsValidServiceName(const QString &name);
// True when the service exists and is running; false when it is in any other state, does not exist,
// has an invalid name or cannot be queried.
bool IsServiceRunning(const QString &name);

} // namespace Tarn::Platform
