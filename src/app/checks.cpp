#include "app/checks.h"

#include "app/starter.h"
#include "core/assocarrays.h"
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
#include <QThread>
#include <QThreadPool>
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
    if (IsAdmin::IsUserAnAdmin()) {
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
// subtrees, each a few system calls, that do not depend on one another.
constexpr int PoolLevels = 2;

struct ReadOnlyPass
{
    const TFolder &Root;
    QStringList Excluded;
    int MaxDepth;
    QThreadPool &Pool;

    void Clear(const TFolder &folder, int depth) const
    {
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
            if (entry.Kind != TEntryKind::Folder || Utils::IsAlwaysSkippedName(entry.Name) ||
                (depth == 0 && Excluded.contains(entry.Name))) {
                continue;
            }
            // Opened without following links: a folder swapped for a link meanwhile is refused.
            std::optional<TFolder> child = folder.OpenChild(entry.Name, false);
            if (!child || !child->SameMount(Root)) {
                continue;
            }
            if (depth >= PoolLevels) {
                Clear(*child, depth + 1);
                continue;
            }
            auto opened = std::make_shared<TFolder>(std::move(*child));
            Pool.start([this, opened, depth] { Clear(*opened, depth + 1); });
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
    QThreadPool pool;
    pool.setMaxThreadCount(QThread::idealThreadCount());
    const ReadOnlyPass pass{*folder, excluded, maxDepth, pool};
    pass.Clear(*folder, 0);
    pool.waitForDone();
}

void ClearInstallationReadOnly()
{
    ClearReadOnlyFolders(root_dir,
                         {QStringLiteral("home"), QStringLiteral("sites"), QStringLiteral("domains"),
                          QStringLiteral("projects")},
                         3);
}

} // namespace Tarn::Starter
