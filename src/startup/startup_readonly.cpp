/*
 * Walks the folder tree from a root and clears the read-only state of the folders it may enter.
 * ReadOnlyPass holds what stays the same for the whole walk, and its Clear calls itself one level
 * deeper for each child that passes the filters.
 */
#include "startup/startup_readonly.h"

#include "core/globals.h"
#include "core/utils_folders.h"
#include "platform/folder.h"

namespace Tarn::Starter {

namespace {

using Platform::TEntryKind;
using Platform::TFolder;

struct ReadOnlyPass
{
    // A reference, so the opened root must outlive the pass. Each child's mount is compared with
    // this root, not with its parent.
    const TFolder &Root;
    QStringList Excluded;
    int MaxDepth;

    void Clear(const TFolder &folder, int depth) const
    {
        // Done before the depth check, so folders of the last level are cleared too.
        if (folder.Info().ReadOnly) {
            folder.ClearReadOnly();
        }
        if (depth >= MaxDepth) {
            return;
        }
        const auto entries = folder.Entries();
        if (!entries) {
            return;
        }
        for (const Platform::TFolderEntry &entry : *entries) {
            // Excluded names count at depth 0 only: "sites" directly below the root is skipped,
            // "system/sites" is not.
            if (entry.Kind != TEntryKind::Folder || Utils::IsAlwaysSkippedName(entry.Name) ||
                (depth == 0 && Excluded.contains(entry.Name))) {
                continue;
            }
            // Opened without following links: a folder swapped for a link meanwhile is refused.
            const std::optional<TFolder> child = folder.OpenChild(entry.Name, false);
            if (child && child->SameMount(Root)) {
                Clear(*child, depth + 1);
            }
        }
    }
};

} // namespace

void ClearReadOnlyFolders(const QString &root, const QStringList &excluded, int maxDepth)
{
    const std::optional<TFolder> folder = TFolder::Open(root, true);
    if (!folder) {
        return;
    }
    const ReadOnlyPass pass{*folder, excluded, maxDepth};
    pass.Clear(*folder, 0);
}

void ClearInstallationReadOnly()
{
    ClearReadOnlyFolders(root_dir,
                         {QStringLiteral("home"), QStringLiteral("sites"), QStringLiteral("domains"),
                          QStringLiteral("projects")},
                         3);
}

} // namespace Tarn::Starter
