#pragma once

// The start-up's checks of the system and the installation, its working folders and the clearing of
// read-only flags in the installation.

#include <QString>
#include <QStringList>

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

// The folders that the program works in: created at start when missing.

// Creates the folder and every missing parent (mode 0755 before the umask). "" when the folder exists
// afterwards, else the system's reason (also when a file of that name is in the way).
[[nodiscard]] QString CreateFolderWithParents(const QString &path);

// bin, data, temp, data/cli, data/ssl and system/public_html below root_dir, in this order; the first
// that cannot be created is reported in the general log and ends the list with false.
[[nodiscard]] bool CreateWorkingFolders();

// Clearing read-only folders of the installation at start, so that the program and its modules can
// write where they must.

// Gives the owner write access to root and the folders below it, maxDepth levels deep (the folders of
// the last level are changed but not entered). Links are never followed and other mounts never
// entered, so only the installation's own folders change; the excluded folders (names directly below
// root) and every "node_modules" or "vendor" folder keep their modes with everything below them. Files
// are not touched; a folder that cannot be read or changed is passed over.
void ClearReadOnlyFolders(const QString &root, const QStringList &excluded, int maxDepth);

// Start-up's pass: three levels below root_dir, the user's folders home, sites, domains and projects
// left as they are.
void ClearInstallationReadOnly();

} // namespace Tarn::Starter
