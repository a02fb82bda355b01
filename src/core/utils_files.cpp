/*
 * Gives file sizes and versions, deletes folder trees, clears read-only marks, counts files and
 * replaces a file's contents, on top of the Platform calls. The tree functions open each folder as
 * a TFolder and reach its children through it. The two walks that follow links, WalkFolders and
 * IO_GetFilesCountInternal, pass a set of visited folder identities down the recursion, so that
 * link loops end, and enter a link only if it leads inside the root. Deletion follows no links.
 * ReplaceFileContents settles the target path and the mode and leaves the writing to
 * ReplaceByTempCopy.
 */
#include "core/utils_files.h"

#include "core/strutilsex.h"
#include "core/tempcopy.h"
#include "core/version.h"
#include "platform/folder.h"
#include "platform/process.h"
#include "platform/volume.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <sys/stat.h>

namespace Tarn::Utils {

bool File_IsWritable(const QString &FileName)
{
    QFile file(FileName);
    // The attempt changes nothing on disk: ReadWrite does not truncate, and ExistingOnly keeps a
    // missing file from being created.
    return file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly);
}

qint64 File_GetSize(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // -1 tells a file that cannot be opened from an empty one, whose size is 0.
        return -1;
    }
    return file.size();
}

QString File_GetVersion(const QString &FileName)
{
    // Executables carry no version resource here; the program knows its own version.
    const auto file = Platform::NodeInfo(FileName, true);
    const auto program =
        Platform::NodeInfo(Platform::ProcessExecutablePath(QCoreApplication::applicationPid()), true);
    // Identities are compared, not paths, so the running program is recognised under another path
    // too. Any other file gives an empty text.
    if (!file || !program || file->Identity != program->Identity) {
        return {};
    }
    return QStringLiteral("%1.%2.%3.%4")
        .arg(Version::kMajor)
        .arg(Version::kMinor)
        .arg(Version::kRelease)
        .arg(Version::kBuild);
}

QString File_ConvertBytes(qint64 Bytes, std::span<const QString> Description)
{
    double value = static_cast<double>(Bytes);
    std::size_t unit = 0;
    // Stops at the last unit, which then takes values of 1024 and more. 1536 becomes 1.5 with unit
    // 1.
    while (value >= 1024 && unit + 1 < Description.size()) {
        value /= 1024;
        ++unit;
    }
    // "###0.##": at most two decimals, none when they are zero, no group separators.
    QString number = QString::number(value, 'f', 2);
    // The two fixed decimals make this loop stop at the point at the latest: "10.00" becomes "10."
    // and then "10", never "1". The locale's decimal sign goes in only afterwards, since both
    // tests look for a full stop.
    while (number.endsWith(QLatin1Char('0'))) {
        number.chop(1);
    }
    if (number.endsWith(QLatin1Char('.'))) {
        number.chop(1);
    }
    number.replace(QLatin1Char('.'), QLocale().decimalPoint());
    // Only an empty Description leaves unit out of range; the number then stands alone.
    return unit < Description.size() ? number + QLatin1Char(' ') + Description[unit] : number;
}

namespace {

using Platform::TEntryKind;
using Platform::TFolder;

bool InsideRoot(const QString &path, const QString &root)
{
    if (path.isEmpty() || root.isEmpty()) {
        return false;
    }
    if (root == QLatin1String("/")) {
        return true;
    }
    // The delimiter behind root is needed, or "/srv/ab" would count as inside "/srv/a". Reading at
    // root.size() is in range, because path starts with root and is not equal to it.
    return path == root || (path.startsWith(root) && path.at(root.size()) == QLatin1Char('/'));
}

QString WithTrailingDelimiter(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// Deletes what Dir holds; Path is Dir's path with a trailing delimiter, for the error texts.
QString DeleteContents(const TFolder &Dir, const QString &Path)
{
    const auto entries = Dir.Entries();
    if (!entries) {
        return {};
    }
    // The first failure ends the deletion at every level and is handed up; what was deleted before
    // it stays deleted.
    for (const Platform::TFolderEntry &entry : *entries) {
        const QString entryPath = Path + entry.Name;
        if (entry.Kind != TEntryKind::Folder) {
            // Files, and links removed as links whatever they point to.
            const QString failure = Dir.RemoveEntry(entry.Name);
            if (!failure.isEmpty()) {
                return entryPath + QStringLiteral(": ") + failure;
            }
            continue;
        }
        QString failure;
        // Opened without following links, so that an entry exchanged for a link after the listing
        // does not lead the deletion elsewhere.
        const std::optional<TFolder> child = Dir.OpenChild(entry.Name, false, &failure);
        if (!child) {
            return entryPath + QStringLiteral(": ") + failure;
        }
        // A mount point is not entered: removing it fails and says why.
        if (child->SameMount(Dir)) {
            failure = DeleteContents(*child, WithTrailingDelimiter(entryPath));
            if (!failure.isEmpty()) {
                return failure;
            }
        }
        failure = Dir.RemoveEmptyFolder(entry.Name);
        if (!failure.isEmpty()) {
            return entryPath + QStringLiteral(": ") + failure;
        }
    }
    return {};
}

} // namespace

bool IsAlwaysSkippedName(const QString &Name)
{
    // ASCII folding only: no other character may pass for a letter of these names.
    const QByteArray lower = Name.toLatin1().toLower();
    // toLatin1 puts "?" for characters outside Latin-1, and QByteArray::toLower changes only A to
    // Z. The listed names must be in lower case themselves, since only Name is folded.
    return std::any_of(
        ALWAYS_SKIPPED_DIR_NAMES.begin(), ALWAYS_SKIPPED_DIR_NAMES.end(),
        [&](const QString &skipped) { return Name.size() == skipped.size() && lower == skipped.toLatin1(); });
}

bool GetDirInfo(const QString &Dir, QString &UniqueID, quint32 &Attr)
{
    // Succeeds for files as well; faDirectory in Attr tells them apart. On failure UniqueID is
    // emptied and Attr keeps the caller's value.
    const std::optional<Platform::TNodeInfo> info = Platform::NodeInfo(Dir, true);
    if (!info) {
        UniqueID.clear();
        return false;
    }
    UniqueID = info->Identity;
    Attr = (info->ReadOnly ? faReadOnly : 0u) | (info->IsFolder ? faDirectory : 0u);
    return true;
}

bool IO_GetDirUniqueID(const QString &Dir, QString &UniqueID)
{
    quint32 attributes = 0;
    return GetDirInfo(Dir, UniqueID, attributes);
}

QString IO_DeleteDir(const QString &Path, bool ClearOnly)
{
    // The path itself is not followed either: a link in its place is no folder to empty. (A trailing
    // delimiter would make the system follow it.)
    const QString folder = QDir::cleanPath(Path);
    const std::optional<TFolder> dir = TFolder::Open(folder, false);
    if (!dir) {
        // What cannot be opened as a folder counts as nothing to delete, and the result is empty
        // as after a success.
        return {};
    }
    const QString failure = DeleteContents(*dir, WithTrailingDelimiter(Path));
    if (!failure.isEmpty() || ClearOnly) {
        return failure;
    }
    const QString removal = Platform::RemoveEmptyFolder(folder);
    return removal.isEmpty() ? QString() : Path + QStringLiteral(": ") + removal;
}

void RemoveReadOnlyFoldersRecursive(const QString &RootDir, const QStringList &ExcludedSubDirs, int MaxDepth)
{
    // A blank path must stop here, because QDir takes an empty path for the current directory and
    // the walk would start there. A MaxDepth of -1 means no limit.
    if (Trim(RootDir).isEmpty() || MaxDepth < -1) {
        return;
    }
    const QString root = QDir::cleanPath(QDir(RootDir).absolutePath());
    QString rootId;
    quint32 attributes = 0;
    if (!GetDirInfo(root, rootId, attributes) || (attributes & faDirectory) == 0) {
        return;
    }
    const std::optional<TFolder> rootFolder = TFolder::Open(root, true);
    if (!rootFolder) {
        return;
    }
    TFolderWalk walk;
    // Taken from the opened folder, not from root, because InsideRoot compares it with
    // child->Path(), which also comes from a TFolder.
    walk.Root = rootFolder->Path();
    walk.MaxDepth = MaxDepth;
    // With the root already visited, a link below it that leads back is not walked again.
    walk.Visited.insert(rootFolder->Info().Identity);
    for (const QString &excluded : ExcludedSubDirs) {
        const QString relative = Trim(excluded);
        QString excludedId;
        // Exclusions are kept as identities, so an excluded folder is also skipped when a link
        // leads to it. One that does not exist is left out.
        if (!relative.isEmpty() && IO_GetDirUniqueID(root + QLatin1Char('/') + relative, excludedId)) {
            walk.Exclusions.insert(excludedId);
        }
    }
    WalkFolders(*rootFolder, 0, walk);
}

void WalkFolders(const TFolder &Dir, int Depth, TFolderWalk &Walk)
{
    if (Dir.Info().ReadOnly) {
        Dir.ClearReadOnly();
    }
    // Tested after the mark is cleared, so folders at the limit are still treated: with MaxDepth 1
    // the root and its direct subfolders lose the mark, and nothing deeper is opened.
    if (Walk.MaxDepth >= 0 && Depth >= Walk.MaxDepth) {
        return;
    }
    const auto entries = Dir.Entries();
    if (!entries) {
        return;
    }
    for (const Platform::TFolderEntry &entry : *entries) {
        if (entry.Kind == TEntryKind::File || IsAlwaysSkippedName(entry.Name)) {
            continue;
        }
        const bool isLink = entry.Kind == TEntryKind::Link;
        // Only an entry listed as a link is followed. A child that cannot be opened is passed over
        // and the walk goes on.
        const std::optional<TFolder> child = Dir.OpenChild(entry.Name, isLink);
        if (!child) {
            continue;
        }
        const QString identity = child->Info().Identity;
        // Only links need the test against the root, since a plain subfolder of a folder inside it
        // is inside too.
        if (Walk.Exclusions.contains(identity) || Walk.Visited.contains(identity) ||
            (isLink && !InsideRoot(child->Path(), Walk.Root))) {
            continue;
        }
        // Entered before going down, so that a link deeper in this folder that leads back to it
        // ends there.
        Walk.Visited.insert(identity);
        WalkFolders(*child, Depth + 1, Walk);
    }
}

qint64 IO_GetFilesCount(const QString &Path)
{
    const std::optional<TFolder> dir = TFolder::Open(Path, true);
    if (!dir) {
        return 0;
    }
    QSet<QString> visited{dir->Info().Identity};
    return IO_GetFilesCountInternal(*dir, dir->Path(), visited);
}

qint64 IO_GetFilesCountInternal(const TFolder &Dir, const QString &Root, QSet<QString> &Visited)
{
    const auto entries = Dir.Entries();
    if (!entries) {
        return 0;
    }
    qint64 count = 0;
    for (const Platform::TFolderEntry &entry : *entries) {
        const bool isLink = entry.Kind == TEntryKind::Link;
        if (entry.Kind == TEntryKind::File) {
            ++count;
            continue;
        }
        if (isLink) {
            // The listing says only that the entry is a link, so its target decides whether it is
            // counted or entered.
            const std::optional<Platform::TNodeInfo> target = Dir.ChildInfo(entry.Name, true);
            if (!target || !target->IsFolder) {
                // A link to a file, or one that leads nowhere, is an entry like a file.
                ++count;
                continue;
            }
        }
        const std::optional<TFolder> child = Dir.OpenChild(entry.Name, isLink);
        if (!child) {
            continue;
        }
        const QString identity = child->Info().Identity;
        // A link to a folder outside the root, or to one already visited, adds nothing to the
        // count, not even itself.
        if (Visited.contains(identity) || (isLink && !InsideRoot(child->Path(), Root))) {
            continue;
        }
        Visited.insert(identity);
        count += IO_GetFilesCountInternal(*child, Root, Visited);
    }
    return count;
}

int IO_GetDiskType(const QString &s)
{
    return Platform::DriveType(s);
}

QString IO_GetPartitionType(const QString &s)
{
    return Platform::FileSystemName(s);
}

bool IO_IsDirectoryCompressed(const QString &Path)
{
    return Platform::IsCompressed(Path);
}

} // namespace Tarn::Utils

namespace Tarn {

QString ReplaceFileContents(const QString &path, const QByteArray &bytes, bool flush)
{
    const QFileInfo info(path);
    // A link whose target is missing also takes this way, as exists looks at the target; the new
    // file then replaces the link. Without a mode the file gets 0666 less the umask.
    if (!info.exists()) {
        return ReplaceByTempCopy(QFile::encodeName(info.absoluteFilePath()), bytes, std::nullopt, flush);
    }
    // Renaming needs rights on the folder only, so without this test a write-protected file would
    // be replaced all the same.
    if (!info.isWritable()) {
        return QStringLiteral("Existing file %1 is not writable").arg(path);
    }
    // A link stays a link: the file it leads to is replaced.
    const QByteArray target = QFile::encodeName(info.canonicalFilePath());
    struct stat existing = {};
    const bool known = ::stat(target.constData(), &existing) == 0;
    // The mask drops the file type and keeps the permissions with the set-user, set-group and
    // sticky bits. If stat failed, the file gets the mode of a new one.
    return ReplaceByTempCopy(target, bytes,
                             known ? std::optional<mode_t>(existing.st_mode & 07777) : std::nullopt, flush);
}

} // namespace Tarn
