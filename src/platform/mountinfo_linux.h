#pragma once

// The mount table of /proc/self/mountinfo, read into the facts the volume checks use.

#include "platform/volume.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace Tarn::Platform {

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
