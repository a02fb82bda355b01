/*
 * Wraps Linux directory descriptors so that work on a folder's entries goes through the open
 * handle, not through a path resolved again. A TFolder starts from a path in Open or from a parent
 * handle in OpenChild, owns its descriptor and closes it when destroyed. Entries, ChildInfo and
 * the removal methods address names relative to that descriptor. stat results become a TNodeInfo
 * in one helper, so identities obtained by path and by handle compare as equal text. Failures come
 * back as an empty optional, an empty value, false or the system's message.
 */
#include "platform/folder.h"
#include "platform/syserror.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tarn::Platform {
namespace {

QByteArray Native(const QString &path)
{
    return QFile::encodeName(path);
}

// Digits come out lowest first and are then appended in reverse: 0x1a3 is stored as 3, a, 1 and
// written as "1a3". The do loop runs at least once, so 0 gives "0"; 16 digits hold any 64-bit
// value.
void AppendHex(QString &out, quint64 value)
{
    char digits[16];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (count > 0)
        out.append(QLatin1Char(digits[--count]));
}

// Every folder a walk meets is stat'ed; QString::arg would cost more than the system call.
TNodeInfo InfoFromStat(const struct stat &st)
{
    const auto node = static_cast<quint64>(st.st_ino);
    TNodeInfo info;
    // At most 16 + 1 + 8 + 1 + 8 = 34 characters, so the appends below never reallocate.
    info.Identity.reserve(40);
    AppendHex(info.Identity, static_cast<quint64>(st.st_dev));
    info.Identity.append(u':');
    // Node number 0x100000002 gives "1:2" for the two halves.
    AppendHex(info.Identity, node >> 32);
    info.Identity.append(u':');
    AppendHex(info.Identity, node & 0xFFFFFFFFu);
    info.IsFolder = S_ISDIR(st.st_mode);
    info.IsLink = S_ISLNK(st.st_mode);
    info.ReadOnly = (st.st_mode & S_IWUSR) == 0;
    return info;
}

// O_DIRECTORY makes the open itself fail on anything but a folder, so no separate check is needed;
// O_CLOEXEC keeps the descriptor out of programs started by exec.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// O_NOFOLLOW concerns only the last component of a path; links in earlier components are still
// followed.
int FollowFlag(bool followLinks)
{
    return followLinks ? 0 : O_NOFOLLOW;
}

// The mount a handle lies on: statx gives the mount id, which also tells bind mounts of one device
// apart; kernels without it fall back to the device number.
quint64 MountOf(int fd)
{
    struct statx stx = {};
    // The empty name with AT_EMPTY_PATH queries the descriptor itself. The mask is checked too,
    // because a kernel that does not know the mount id can succeed without filling it in.
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_MNT_ID, &stx) == 0 &&
        (stx.stx_mask & STATX_MNT_ID) != 0) {
        return stx.stx_mnt_id;
    }
    struct stat st = {};
    if (fstat(fd, &st) != 0) {
        return ~0ULL;
    }
    // The top bit keeps a device number from matching a mount id of the same value: device 0x801
    // becomes 0x8000000000000801.
    return static_cast<quint64>(st.st_dev) | (1ULL << 63);
}

// The type in the directory record saves a stat per entry; only file systems that leave it unknown
// cost the extra call.
TEntryKind KindOf(int dirFd, const dirent64 *entry)
{
    switch (entry->d_type) {
    case DT_DIR:
        return TEntryKind::Folder;
    case DT_LNK:
        return TEntryKind::Link;
    case DT_UNKNOWN:
        break;
    default:
        return TEntryKind::File;
    }
    struct stat st = {};
    if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return TEntryKind::File;
    }
    if (S_ISDIR(st.st_mode)) {
        return TEntryKind::Folder;
    }
    return S_ISLNK(st.st_mode) ? TEntryKind::Link : TEntryKind::File;
}

// Reads errno, so no other system call may come between the one that gave rc and this.
QString ResultOf(int rc)
{
    return rc == 0 ? QString() : SystemErrorMessage(errno);
}

} // namespace

std::optional<TNodeInfo> NodeInfo(const QString &path, bool followLinks)
{
    if (path.isEmpty()) {
        return std::nullopt;
    }
    struct stat st = {};
    const QByteArray native = Native(path);
    const int rc = followLinks ? stat(native.constData(), &st) : lstat(native.constData(), &st);
    if (rc != 0) {
        return std::nullopt;
    }
    return InfoFromStat(st);
}

TFolder::TFolder(int fd) : fd_(fd)
{
}

TFolder::TFolder(TFolder &&other) noexcept : fd_(other.fd_)
{
    // Leaves the source without a descriptor, so that only one destructor closes it.
    other.fd_ = -1;
}

TFolder::~TFolder()
{
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::optional<TFolder> TFolder::Open(const QString &path, bool followLinks)
{
    if (path.isEmpty()) {
        return std::nullopt;
    }
    const int fd = open(Native(path).constData(), kFolderFlags | FollowFlag(followLinks));
    if (fd < 0) {
        return std::nullopt;
    }
    return TFolder(fd);
}

std::optional<TFolder> TFolder::OpenChild(const QString &name, bool followLinks, QString *reason) const
{
    const int fd = openat(fd_, Native(name).constData(), kFolderFlags | FollowFlag(followLinks));
    if (fd < 0) {
        if (reason != nullptr) {
            *reason = SystemErrorMessage(errno);
        }
        return std::nullopt;
    }
    return TFolder(fd);
}

std::optional<TNodeInfo> TFolder::ChildInfo(const QString &name, bool followLinks) const
{
    struct stat st = {};
    // When following, a link whose target is missing gives nothing; otherwise the link itself is
    // described.
    if (fstatat(fd_, Native(name).constData(), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return InfoFromStat(st);
}

TNodeInfo TFolder::Info() const
{
    struct stat st = {};
    if (fstat(fd_, &st) != 0) {
        return {};
    }
    return InfoFromStat(st);
}

QString TFolder::Path() const
{
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd_);
    char target[PATH_MAX];
    const ssize_t length = readlink(link.constData(), target, sizeof target);
    // readlink adds no terminating NUL and cuts silently, so a completely filled buffer may hold a
    // shortened path and is refused.
    if (length <= 0 || length >= ssize_t(sizeof target)) {
        return {};
    }
    return QFile::decodeName(QByteArray(target, length));
}

bool TFolder::SameMount(const TFolder &other) const
{
    return MountOf(fd_) == MountOf(other.fd_);
}

bool TFolder::ClearReadOnly() const
{
    struct stat st = {};
    if (fstat(fd_, &st) != 0) {
        return false;
    }
    // The mask drops the file type but keeps the set-id and sticky bits: 0555 becomes 0755.
    return fchmod(fd_, (st.st_mode & 07777) | S_IWUSR) == 0;
}

std::optional<QList<TFolderEntry>> TFolder::Entries() const
{
    // Listed from the handle itself, from its start, into a buffer on the stack: a directory stream
    // takes a descriptor and a large heap buffer of its own per listing, costs that walks over thousands
    // of folders paid on every start.
    if (lseek(fd_, 0, SEEK_SET) != 0) {
        return std::nullopt;
    }
    QList<TFolderEntry> entries;
    alignas(dirent64) char records[16384];
    ssize_t filled = 0;
    while ((filled = getdents64(fd_, records, sizeof records)) > 0) {
        for (ssize_t at = 0; at < filled;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(records + at);
            // Records vary in length, and the step must come before the continue below, or "."
            // would be read forever.
            at += entry->d_reclen;
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
                continue;
            }
            entries.append({QFile::decodeName(name), KindOf(fd_, entry)});
        }
    }
    // An error midway discards what was read, so a caller never takes a partial list for the
    // whole.
    if (filled < 0) {
        return std::nullopt;
    }
    // Ordinal after upper-casing, so listings come in the same order on every machine.
    QList<std::pair<QString, TFolderEntry>> keyed;
    keyed.reserve(entries.size());
    for (TFolderEntry &entry : entries) {
        keyed.append({entry.Name.toUpper(), std::move(entry)});
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        // Names that differ only in case share a key, so the name itself decides: "b", "a", "A"
        // come out as "A", "a", "b".
        return a.first != b.first ? a.first < b.first : a.second.Name < b.second.Name;
    });
    entries.clear();
    for (auto &[key, entry] : keyed) {
        entries.append(std::move(entry));
    }
    return entries;
}

QString TFolder::RemoveEntry(const QString &name) const
{
    // Without AT_REMOVEDIR the call refuses a folder.
    return ResultOf(unlinkat(fd_, Native(name).constData(), 0));
}

QString TFolder::RemoveEmptyFolder(const QString &name) const
{
    return ResultOf(unlinkat(fd_, Native(name).constData(), AT_REMOVEDIR));
}

QString RemoveEmptyFolder(const QString &path)
{
    return ResultOf(rmdir(Native(path).constData()));
}

} // namespace Tarn::Platform
