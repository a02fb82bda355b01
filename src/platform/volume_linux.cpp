#include "platform/mountinfo_linux.h"
#include "platform/volume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace Tarn::Platform {
namespace {

// The path itself when it exists, else its nearest existing parent, links resolved.
QString ExistingCanonical(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        return {};
    }
    QString candidate = QDir::cleanPath(path);
    while (!QFileInfo::exists(candidate) && candidate != QLatin1String("/")) {
        candidate = QFileInfo(candidate).path();
    }
    return QFileInfo(candidate).canonicalFilePath();
}

std::optional<quint64> MountIdOf(const QString &path)
{
    struct statx stx = {};
    if (statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_STATX_SYNC_AS_STAT, STATX_MNT_ID, &stx) !=
            0 ||
        (stx.stx_mask & STATX_MNT_ID) == 0) {
        return std::nullopt;
    }
    return stx.stx_mnt_id;
}

std::optional<TMountEntry> MountOf(const QString &canonical)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (canonical.isEmpty() || !table.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return MountOfPath(ParseMountInfo(table.readAll()), canonical, MountIdOf(canonical));
}

// FUSE and network file systems by the magic number statfs reports, whatever the mount table calls
// them.
std::optional<TDriveType> DriveTypeByMagic(const QString &canonical)
{
    struct statfs info = {};
    if (statfs(QFile::encodeName(canonical).constData(), &info) != 0) {
        return std::nullopt;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x65735546UL: // FUSE
        return dtUnknown;
    case 0x6969UL:     // NFS
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x517BUL:     // SMB
    case 0x00C36400UL: // Ceph
    case 0x01021997UL: // 9p
        return dtRemote;
    default:
        return std::nullopt;
    }
}

} // namespace

TDriveType DriveType(const QString &path)
{
    const QString canonical = ExistingCanonical(path);
    if (canonical.isEmpty()) {
        return dtNoRootDir;
    }
    if (const std::optional<TDriveType> byMagic = DriveTypeByMagic(canonical)) {
        return *byMagic;
    }
    const std::optional<TMountEntry> mount = MountOf(canonical);
    return mount ? DriveTypeOfMount(*mount) : dtUnknown;
}

QString FileSystemName(const QString &path)
{
    const std::optional<TMountEntry> mount = MountOf(ExistingCanonical(path));
    return mount ? mount->FileSystem : QString();
}

bool IsSupportedFileSystem(const QString &fileSystemName)
{
    static const QSet<QString> local{
        QStringLiteral("ext2"),    QStringLiteral("ext3"), QStringLiteral("ext4"), QStringLiteral("xfs"),
        QStringLiteral("btrfs"),   QStringLiteral("f2fs"), QStringLiteral("zfs"),  QStringLiteral("bcachefs"),
        QStringLiteral("overlay"), QStringLiteral("tmpfs")};
    return local.contains(fileSystemName);
}

bool IsCompressed(const QString &path)
{
    if (path.isEmpty()) {
        return false;
    }
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    const bool queried = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    close(fd);
    return queried && (flags & FS_COMPR_FL) != 0;
}

} // namespace Tarn::Platform
