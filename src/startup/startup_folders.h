#pragma once

// The folders that the program works in: created at start when missing.

#include <QString>

namespace Tarn::Starter {

// Creates the folder and every missing parent (mode 0755 before the umask). "" when the folder exists
// afterwards, else the system's reason (also when a file of that name is in the way).
QString CreateFolderWithParents(const QString &path);

// bin, data, temp, data/cli, data/ssl and system/public_html below root_dir, in this order; the first
// that cannot be created is reported in the general log and ends the list with false.
bool CreateWorkingFolders();

} // namespace Tarn::Starter
