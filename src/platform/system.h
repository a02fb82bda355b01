#pragma once

// The running system: the state of its services (systemd units on Linux), the rights of this process
// and the system's version.

#include <QString>

namespace Tarn::Platform {

// Unit names as systemd allows them; anything else is never handed to the service manager.
bool IsValidServiceName(const QString &name);
// True when the service exists and is running; false when it is in any other state, does not exist,
// has an invalid name or cannot be queried.
bool IsServiceRunning(const QString &name);

// The rights of the running process.

// True when the process runs with the system administrator's rights.
bool IsAdministrator();
// Enables or disables a named privilege of the process; "" or the reason it failed. Where the
// system has no such privileges there is nothing to do.
QString SetPrivilege(const QString &name, bool enabled);

// The version of the operating system as modules and addons state their minimum: major, minor and
// build number of Windows.

struct TOsVersion
{
    int Major = 0;
    int Minor = 0;
    int Build = 0;
};

TOsVersion SystemVersion();

} // namespace Tarn::Platform
