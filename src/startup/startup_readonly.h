#pragma once

// Clearing read-only folders of the installation at start, so that the program and its modules can
// write where they must.

#include <QString>
#include <QStringList>

namespace Tarn::Starter {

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
