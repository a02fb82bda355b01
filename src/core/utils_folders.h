#pragma once

// Folder trees: identities, deleting and emptying, clearing read-only folders and counting files.
// Walks follow a link to a folder only when the folder lies inside the tree being walked, and treat
// each folder once, so link loops end; deleting never follows a link and never crosses a mount point.

#include "platform/folder.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <array>

namespace Tarn::Utils {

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

} // namespace Tarn::Utils
