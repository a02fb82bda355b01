#pragma once

// What the program needs to know of the volume that holds its installation: whether it is a local
// disk, which file system it has and whether a folder is compressed.

#include <QString>

namespace Tarn::Platform {

// The drive-type codes the installation checks compare with.
enum TDriveType : int {
    dtUnknown = 0,
    dtNoRootDir = 1,
    dtRemovable = 2,
    dtFixed = 3,
    dtRemote = 4,
    dtOptical = 5,
    dtRamDisk = 6,
};

// The drive type of the volume that holds path (or, when path does not exist yet, its nearest
// existing parent); dtNoRootDir for an empty or relative path.
TDriveType DriveType(const QString &path);
// The file-system name of that volume in lower case; "" when it cannot be queried.
QString FileSystemName(const QString &path);
// True for the file systems an installation may live on.
bool IsSupportedFileSystem(const QString &fileSystemName);
// True when the file or folder at path is marked for compression; false when not or when it cannot
// be queried.
bool IsCompressed(const QString &path);

} // namespace Tarn::Platform
