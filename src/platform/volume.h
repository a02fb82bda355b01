#pragma once

// What the program needs to know of the volume that holds its installation: whether it is a local
// disk, which file system it has and whether a folder is compressed.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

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

// The mount table of /proc/self/mountinfo, read into the facts the volume checks use.

struct TMountEntry
{
    quint64 Id = 0;
    QString MountPoint;
    QString FileSystem; // lower case; "fuse.sshfs" and the like for FUSE mounts
    unsigned Major = 0;
    unsigned Minor = 0;
};

// Lines that do not have the documented fields are skipped.
QList<TMountEntry> ParseMountInfo(const QByteArray &text);
// The mount that holds the absolute, link-free path: the one with the mount id the system gave for
// it, or without one the longest mount point that contains the path (the later of two equal ones, as
// a later mount hides an earlier one).
std::optional<TMountEntry> MountOfPath(const QList<TMountEntry> &mounts, const QString &path,
                                       std::optional<quint64> mountId);
// Local disks by their file system, RAM disks, network and optical file systems; FUSE mounts are
// unknown because nothing tells what lies behind them.
TDriveType DriveTypeOfMount(const TMountEntry &mount);

} // namespace Tarn::Platform
