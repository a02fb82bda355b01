#pragma once

// The start-up's checks of the computer and the installation. The first group only warns; the second
// runs once the HTTP server listens, and each failure clears ServStarted, so the installation is not
// read and the start check does not run.

#include <QString>

namespace Tarn::Starter {

// The root-path rule: after upper-casing, 2 to 32 characters, an absolute path ("/" first) made only
// of A-Z, 0-9, "+", "-", ".", "/" and "_". An empty path is invalid.
bool IsPathValid(const QString &Path);

// The warnings of every start: the administrator warning when the program runs as root. Linux keeps
// no registry values that decide name resolution or session end, so there is nothing to compare.
void CheckSystem();

// The installation checks, only while ServStarted: a local disk with a supported file system, a
// compressed root (a warning only), the shutdown privilege and the root path (when path_check is on).
void CheckInstallation();

} // namespace Tarn::Starter
