/*
 * Prepares the folders of a module start: one pass empties folders, the other creates missing
 * ones. Each parses its own JSON list into a local tree, passes over empty paths and stops at the
 * first failure, so folders handled before it stay changed.
 */
#include "process/startfolders.h"

#include "core/assocarrays.h"
#include "core/utils_folders.h"
#include "process/starttask.h"

#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

namespace Tarn::Launcher {

using AssocArrays::TAssoc;

namespace {

// Only a folder below a top-level folder of the installation may be emptied, links resolved: the
// root, its top-level folders and anything outside hold what the user keeps.
bool MayBeEmptied(const QString &path, const QString &root)
{
    // Both paths are made canonical, so a link inside the installation that leads elsewhere is
    // judged by its target.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString relative = QDir(canonicalRoot).relativeFilePath(QFileInfo(path).canonicalFilePath());
    // With root "/t", "/t/data/tmp" gives "data/tmp" and passes, while "/t/data" gives "data",
    // which has no slash, and is refused. A path outside starts with ".." or, on another drive,
    // stays absolute. An empty root means it does not exist.
    return !canonicalRoot.isEmpty() && !QDir::isAbsolutePath(relative) &&
           !relative.startsWith(QStringLiteral("..")) && relative.contains(u'/');
}

} // namespace

bool CleanFolders(StartTaskRecord &task)
{
    TAssoc folders(false);
    ParseInput(folders, task.in.clean_directories);
    for (const Variant &key : folders.AscKeys()) {
        const QString path = folders[key].Val().ToString();
        // This must come before the check below, since a missing path has no canonical form.
        if (path.isEmpty() || !QFileInfo(path).isDir())
            continue;
        if (!MayBeEmptied(path, task.in.root_dir))
            return Report(
                task, path,
                Plain(QStringLiteral("A folder to empty must lie inside a folder of the installation.")),
                LangKey("err_failed_del_obj"));
        if (const QString failure = Utils::IO_DeleteDir(path, true); !failure.isEmpty())
            return Report(task, QString(), Plain(failure), LangKey("err_failed_del_obj"));
    }
    return true;
}

bool CreateWorkFolders(StartTaskRecord &task)
{
    TAssoc folders(false);
    ParseInput(folders, task.in.directories);
    for (const Variant &key : folders.AscKeys()) {
        const QString path = folders[key].Val().ToString();
        if (path.isEmpty() || QFileInfo(path).isDir())
            continue;
        std::error_code error;
        // With the error code argument a file system failure is returned instead of thrown, so it
        // can be reported below.
        std::filesystem::create_directories(std::filesystem::path(path.toStdString()), error);
        if (error)
            return Report(task, path, Plain(QString::fromStdString(error.message())),
                          LangKey("err_failed_create_dir"));
    }
    return true;
}

} // namespace Tarn::Launcher
