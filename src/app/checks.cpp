#include "app/checks.h"

#include "app/starter.h"
#include "core/assocarrays.h"
#include "core/filepool.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/utils_files.h"
#include "core/utils_system.h"
#include "platform/folder.h"
#include "platform/syserror.h"
#include "platform/volume.h"
#include "runtime/lang.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <memory>
#include <sys/stat.h>

namespace Tarn::Starter {

namespace {

bool IsPathCharacter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' ||
           c == u'/' || c == u'_';
}

void Fail(const QString &obj, const QString &msg, const char *descrKey)
{
    ReportStartup(obj, msg, descrKey);
    ServStarted = false;
}

void CheckVolume()
{
    TAssoc &constants = (*App)["const"];
    const qint64 diskType = constants["disk_type"].Val().ToInt64();
    if (diskType != Platform::dtRemovable && diskType != Platform::dtFixed &&
        diskType != Platform::dtRamDisk) {
        Fail(root_dir, QString(), "err_invalid_disk_type");
    }
    if (!Platform::IsSupportedFileSystem(constants["partition_type"].Val().ToString())) {
        Fail(root_dir, QString(), "err_invalid_fs_type");
    }
    if (Utils::IO_IsDirectoryCompressed(root_dir)) {
        ReportStartup(root_dir, Lang("err_invalid_fs_state"), "err_invalid_fs_state_2", true);
    }
}

} // namespace

bool IsPathValid(const QString &Path)
{
    const QString path = Path.toUpper();
    if (path.size() < 2 || path.size() > 32 || path.front() != u'/') {
        return false;
    }
    for (const QChar c : path) {
        if (!IsPathCharacter(c)) {
            return false;
        }
    }
    return true;
}

void CheckSystem()
{
    if (Utils::IsUserAnAdmin()) {
        ReportStartup(QString(), Lang("admin_rights_warning_1"), "admin_rights_warning_2", true);
    }
}

void CheckInstallation()
{
    if (!ServStarted) {
        return;
    }
    CheckVolume();
    // The hosts file is read by the resolver library of every process; no client service has to run,
    // and the program needs no shutdown order, so only the privilege call has something to say.
    const QString privilege = Utils::OS_SetPrivileges(QStringLiteral("SeShutdownPrivilege"), true);
    if (!privilege.isEmpty()) {
        Fail(QStringLiteral("SetPrivileges"), privilege, "err_failed_syscall");
    }
    if ((*App)["system_settings"]["path_check"].Val().ToBool() && !IsPathValid(root_dir)) {
        Fail(root_dir, QString(), "err_invalid_root_dir");
    }
}

namespace {

const QString WorkingFolders = QStringLiteral("bin data temp data/cli data/ssl system/public_html");

// "" when path is a folder (links followed), else the reason it is not.
QString FolderState(const QByteArray &path)
{
    struct stat info = {};
    if (::stat(path.constData(), &info) != 0) {
        return Platform::SystemErrorMessage(errno);
    }
    return S_ISDIR(info.st_mode) ? QString() : Platform::SystemErrorMessage(ENOTDIR);
}

} // namespace

QString CreateFolderWithParents(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    QString partial;
    const QStringList parts = clean.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        partial += (i == 0 ? QString() : QStringLiteral("/")) + parts[i];
        if (partial.isEmpty()) {
            continue; // the "/" that an absolute path begins with
        }
        const QByteArray native = QFile::encodeName(partial);
        if (::mkdir(native.constData(), 0755) != 0 && errno != EEXIST) {
            return Platform::SystemErrorMessage(errno);
        }
        const QString state = FolderState(native);
        if (!state.isEmpty()) {
            return state;
        }
    }
    return {};
}

bool CreateWorkingFolders()
{
    for (const QString &name : WorkingFolders.split(u' ')) {
        const QString folder = root_dir + u'/' + name;
        const QString failure = CreateFolderWithParents(folder);
        if (!failure.isEmpty()) {
            Log::ErrLog(QString(), QString(), folder, failure,
                        (*App)["lang"]["err_failed_create_dir"].Val().ToString());
            return false;
        }
    }
    return true;
}

namespace {

using Platform::TEntryKind;
using Platform::TFolder;

// The two top levels fan out on a pool: the modules' and profiles' folders are hundreds of small
// subtrees, each a few system calls, that do not depend on one another. A task opens its folder itself,
// so that only the folders being worked on are open, not every one that waits.
constexpr int PoolLevels = 2;

struct ReadOnlyPass
{
    const TFolder &Root;
    QStringList Excluded;
    int MaxDepth;
    // Last, so that it waits for its tasks before the rest goes, also when an error leaves the pass.
    TFilePool Pool;

    // Clears folder; the names of its sub-folders to walk next.
    QStringList Clear(const TFolder &folder, int depth) const
    {
        if (folder.Info().ReadOnly) {
            folder.ClearReadOnly();
        }
        const auto entries = depth < MaxDepth ? folder.Entries() : std::nullopt;
        QStringList next;
        for (const Platform::TFolderEntry &entry : entries.value_or(QList<Platform::TFolderEntry>())) {
            if (entry.Kind == TEntryKind::Folder && !Utils::IsAlwaysSkippedName(entry.Name) &&
                !(depth == 0 && Excluded.contains(entry.Name))) {
                next.append(entry.Name);
            }
        }
        return next;
    }

    // Opened without following links: a folder swapped for a link meanwhile is refused.
    std::optional<TFolder> OpenChild(const TFolder &folder, const QString &name) const
    {
        std::optional<TFolder> child = folder.OpenChild(name, false);
        return child && child->SameMount(Root) ? std::move(child) : std::nullopt;
    }

    void Walk(const TFolder &folder, int depth) const
    {
        for (const QString &name : Clear(folder, depth)) {
            if (const std::optional<TFolder> child = OpenChild(folder, name)) {
                Walk(*child, depth + 1);
            }
        }
    }

    void FanOut(const std::shared_ptr<const TFolder> &folder, int depth)
    {
        const QStringList names = Clear(*folder, depth);
        for (const QString &name : names) {
            Pool.Run(names.size(), [this, folder, name, depth] {
                std::optional<TFolder> child = OpenChild(*folder, name);
                if (!child) {
                    return;
                }
                if (depth + 1 < PoolLevels) {
                    FanOut(std::make_shared<const TFolder>(std::move(*child)), depth + 1);
                } else {
                    Walk(*child, depth + 1);
                }
            });
        }
    }
};

} // namespace

void ClearReadOnlyFolders(const QString &root, const QStringList &excluded, int maxDepth)
{
    std::optional<TFolder> opened = TFolder::Open(root, true);
    if (!opened) {
        return;
    }
    const auto folder = std::make_shared<const TFolder>(std::move(*opened));
    ReadOnlyPass pass{*folder, excluded, maxDepth, {}};
    pass.FanOut(folder, 0);
}

void ClearInstallationReadOnly()
{
    ClearReadOnlyFolders(root_dir,
                         {QStringLiteral("home"), QStringLiteral("sites"), QStringLiteral("domains"),
                          QStringLiteral("projects")},
                         3);
}

} // namespace Tarn::Starter
