#pragma once

// The volume that holds a path.

#include <QString>

namespace Tarn::Utils {

// The drive-type code (Platform::TDriveType): 0 unknown, 1 no root folder, 2 removable, 3 fixed,
// 4 remote, 5 optical, 6 RAM disk.
int IO_GetDiskType(const QString &s);
// The file-system name in lower case, "" when the volume cannot be queried.
QString IO_GetPartitionType(const QString &s);
// True when the folder or file is marked compressed; false also when it cannot be queried.
bool IO_IsDirectoryCompressed(const QString &Path);

} // namespace Tarn::Utils
