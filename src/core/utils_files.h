#pragma once

// Files, folders and volumes: single files (writability, size, the program's version, sizes for people),
// folder trees, the volume that holds a path, and whole-file rewrites.

#include "platform/folder.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <span>

namespace Tarn::Utils {

// True when the existing file can be opened for reading and writing; false when the open fails.
bool File_IsWritable(const QString &FileName);
// The size in bytes; -1 when the file does not exist or cannot be opened for reading.
qint64 File_GetSize(const QString &FileName);
// "major.minor.release.build" of the program when FileName is the running program's executable; ""
// for any other file, which carries no version the program could read.
QString File_GetVersion(const QString &FileName);
// Bytes in the largest unit of Description (smallest first) that keeps the value at 1024 or more:
// "1.5 KB", at most two decimals with the locale's decimal separator.
QString File_ConvertBytes(qint64 Bytes, std::span<const QString> Description);

// Folder trees: identities, deleting and emptying, clearing read-only folders and counting files.
// Walks follow a link to a folder only when the folder lies inside the tree being walked, and treat
// each folder once, so link loops end; deleting never follows a link and never crosses a mount point.

// Compared in lower case; every folder walk skips them.
inline const std::array<QString, 2> ALWAYS_SKIPPED_DIR_NAMES{QStringLiteral("node_modules"),
                                                             QStringLiteral("vendor")};

// Attribute bits of GetDirInfo.
enum TFileAttribute : quint32 {
    faReadOnly = 0x01, // the owner may not write
    faDirectory = 0x10,
};

bool IsAlwaysSkippedName(const QString &Name);

// Follows links. The identity is the same for every path that reaches one folder and is only
// compared within one run. False, with UniqueID empty, when Dir cannot be queried.
bool GetDirInfo(const QString &Dir, QString &UniqueID, quint32 &Attr);
bool IO_GetDirUniqueID(const QString &Dir, QString &UniqueID);

// Deletes the tree at Path, or only what it holds with ClearOnly. Links inside are removed as links;
// a mount point inside is not entered, and it fails to be removed. Returns "" or the first failure:
// the failing path, ": " and the system's reason; what was deleted before it stays deleted. A Path that
// is no folder, or is a link, gives "".
QString IO_DeleteDir(const QString &Path, bool ClearOnly);

struct TFolderWalk
{
    // The walk's root, links resolved: links leading out of it are not followed.
    QString Root;
    int MaxDepth = -1;
    QSet<QString> Visited;
    QSet<QString> Exclusions;
};

// Gives the owner write access to RootDir and the folders below it, MaxDepth levels deep (-1: all),
// except the excluded sub-folders (relative to RootDir, matched by identity, so also when reached
// through a link) and the always-skipped names, with everything below them. Files are not touched;
// failures are passed over.
void RemoveReadOnlyFoldersRecursive(const QString &RootDir, const QStringList &ExcludedSubDirs, int MaxDepth);
// The recursive step: Dir is cleared; its sub-folders are walked while Depth is below MaxDepth.
void WalkFolders(const Platform::TFolder &Dir, int Depth, TFolderWalk &Walk);

// Entries that are not folders, in Path and every folder below it, each folder counted once; 0 when
// Path is no folder.
qint64 IO_GetFilesCount(const QString &Path);
qint64 IO_GetFilesCountInternal(const Platform::TFolder &Dir, const QString &Root, QSet<QString> &Visited);

// The volume that holds a path.

// The drive-type code (Platform::TDriveType): 0 unknown, 1 no root folder, 2 removable, 3 fixed,
// 4 remote, 5 optical, 6 RAM disk.
int IO_GetDiskType(const QString &s);
// The file-system name in lower case, "" when the volume cannot be queried.
QString IO_GetPartitionType(const QString &s);
// True when the folder or file is marked compressed; false also when it cannot be queried.
bool IO_IsDirectoryCompressed(const QString &Path);

} // namespace Tarn::Utils

namespace Tarn {

// Whole-file rewrites that never leave a half-written file: the bytes go to a temporary copy beside the
// target (core/tempcopy.h), which then replaces it in one rename. The target keeps its permissions; a target
// that this user may not write is refused, not replaced.

// Returns "" or the reason the file could not be written; on failure the old file is unchanged. The bytes
// reach the disk before the rename unless flush is false (a file that means nothing after a system crash).
[[nodiscard]] QString ReplaceFileContents(const QString &path, const QByteArray &bytes, bool flush = true);

} // namespace Tarn
