/*
 * Tells which file system and which kind of drive lie behind a path. Drive type and file-system
 * name start from the nearest existing, link-free form of the path, so a folder still to be
 * created is judged by its parent. The drive type asks statfs first and turns to the mount table
 * only when the magic number settles nothing, while the name comes from the mount table alone. The
 * table is read anew for each such query, so later mounts are seen. The compression check stands
 * apart and opens the given path itself.
 */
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
    // With only /data existing, /data/new/app is cut to /data/new and then to /data. The root ends
    // the loop even if it cannot be queried.
    QString candidate = QDir::cleanPath(path);
    while (!QFileInfo::exists(candidate) && candidate != QLatin1String("/")) {
        candidate = QFileInfo(candidate).path();
    }
    return QFileInfo(candidate).canonicalFilePath();
}

// The id is the number in the first field of a mountinfo line. An older kernel can let statx
// succeed without filling it in, so stx_mask has to confirm it before it is used.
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

// An empty path gives no mount; FileSystemName relies on this, as it passes the result of
// ExistingCanonical on unchecked.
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
    // f_type can be a signed type of 32 bits; as an unsigned value it still equals the constants
    // with the top bit set, such as 0xFF534D42.
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x65735546UL: // FUSE
        // This is a final answer, not a failure: DriveType returns it without looking at the mount
        // table.
        return dtUnknown;
    case 0x6969UL:     // NFS
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x517BUL:     // SMB
    case 0x00C36400UL: // Ceph
    case 0x01021997UL: // 9p
        return dtRemote;
    default:
        // No value, unlike dtUnknown, leaves the decision to the mount table.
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
    // The comparison is case-sensitive, so names must come in lower case as ParseMountInfo stores
    // them. tmpfs is accepted here although DriveTypeOfMount reports it as a RAM disk.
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
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    // File systems without inode flags fail this call, which counts as not compressed.
    const bool queried = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    close(fd);
    return queried && (flags & FS_COMPR_FL) != 0;
}

namespace {

// mountinfo writes blanks, tabs, line feeds and backslashes in paths as three octal digits.
QString DecodeField(const QByteArray &field)
{
    QByteArray decoded;
    decoded.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // "\040" becomes byte 32, a blank. All three digits must lie inside the field; a sequence
        // that is cut short, not octal or above 255, such as "\777", is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && code < 256) {
                decoded.append(static_cast<char>(code));
                i += 3;
                continue;
            }
        }
        decoded.append(field[i]);
    }
    // Bytes become text only once all are decoded, so a multi-byte character is converted whole.
    return QFile::decodeName(decoded);
}

bool Contains(const QString &mountPoint, const QString &path)
{
    // The root needs its own case because it already ends in the slash that the general test looks
    // for behind the mount point.
    if (mountPoint == QLatin1String("/")) {
        return path.startsWith(QLatin1Char('/'));
    }
    // /data contains /data/app but not /database, whose character at index 5 is "b". Equality is
    // tested first, so a path that passes startsWith is longer and at() stays in range.
    return path == mountPoint ||
           (path.startsWith(mountPoint) && path.at(mountPoint.size()) == QLatin1Char('/'));
}

const QSet<QString> &RamDisks()
{
    static const QSet<QString> names{QStringLiteral("tmpfs"), QStringLiteral("ramfs")};
    return names;
}

const QSet<QString> &NetworkFileSystems()
{
    static const QSet<QString> names{
        QStringLiteral("nfs"),    QStringLiteral("nfs4"),    QStringLiteral("cifs"), QStringLiteral("smb3"),
        QStringLiteral("smbfs"),  QStringLiteral("ncpfs"),   QStringLiteral("afs"),  QStringLiteral("coda"),
        QStringLiteral("ceph"),   QStringLiteral("9p"),      QStringLiteral("gfs2"), QStringLiteral("ocfs2"),
        QStringLiteral("lustre"), QStringLiteral("orangefs")};
    return names;
}

const QSet<QString> &LocalWithoutDevice()
{
    // Local file systems whose mounts carry an anonymous device number (major 0).
    static const QSet<QString> names{QStringLiteral("btrfs"), QStringLiteral("zfs"),
                                     QStringLiteral("overlay"), QStringLiteral("bcachefs")};
    return names;
}

} // namespace

QList<TMountEntry> ParseMountInfo(const QByteArray &text)
{
    QList<TMountEntry> mounts;
    for (const QByteArray &line : text.split('\n')) {
        // In "41 28 8:2 / /data rw - ext4 /dev/sda2 rw" the "-" is field 6 and the type field 7.
        // Optional fields push both back, so the separator is searched for from 6 on.
        const QList<QByteArray> fields = line.split(' ');
        // id, parent, major:minor, root, mount point, options, optional fields..., "-", type, source, ...
        const qsizetype separator = fields.indexOf(QByteArray("-"), 6);
        // The empty piece behind the last line feed is dropped here too.
        if (fields.size() < 7 || separator < 0 || separator + 1 >= fields.size()) {
            continue;
        }
        const QList<QByteArray> device = fields[2].split(':');
        bool majorOk = false;
        bool minorOk = false;
        TMountEntry entry;
        bool idOk = false;
        entry.Id = fields[0].toULongLong(&idOk);
        if (device.size() == 2) {
            entry.Major = device[0].toUInt(&majorOk);
            entry.Minor = device[1].toUInt(&minorOk);
        }
        if (!idOk || !majorOk || !minorOk) {
            continue;
        }
        // Decoding has to wait until the line is split, or a blank in a mount point would shift
        // the fields behind it.
        entry.MountPoint = DecodeField(fields[4]);
        entry.FileSystem = DecodeField(fields[separator + 1]).toLower();
        mounts.append(entry);
    }
    return mounts;
}

std::optional<TMountEntry> MountOfPath(const QList<TMountEntry> &mounts, const QString &path,
                                       std::optional<quint64> mountId)
{
    // An id that the table does not list falls through to the search by mount point.
    if (mountId) {
        for (const TMountEntry &mount : mounts) {
            if (mount.Id == *mountId) {
                return mount;
            }
        }
    }
    std::optional<TMountEntry> best;
    for (const TMountEntry &mount : mounts) {
        if (Contains(mount.MountPoint, path) &&
            (!best || mount.MountPoint.size() >= best->MountPoint.size())) {
            best = mount;
        }
    }
    return best;
}

TDriveType DriveTypeOfMount(const TMountEntry &mount)
{
    const QString &fs = mount.FileSystem;
    if (RamDisks().contains(fs)) {
        return dtRamDisk;
    }
    if (NetworkFileSystems().contains(fs)) {
        return dtRemote;
    }
    if (fs == QLatin1String("iso9660") || fs == QLatin1String("udf")) {
        return dtOptical;
    }
    if (fs == QLatin1String("fuse") || fs == QLatin1String("fuseblk") ||
        fs.startsWith(QLatin1String("fuse."))) {
        return dtUnknown;
    }
    // A non-zero major number means a block device. The tests above must come first: optical
    // discs, fuseblk mounts and cluster file systems such as gfs2 can have one as well and would
    // pass as fixed disks.
    if (mount.Major != 0 || LocalWithoutDevice().contains(fs)) {
        return dtFixed;
    }
    return dtUnknown;
}

} // namespace Tarn::Platform
