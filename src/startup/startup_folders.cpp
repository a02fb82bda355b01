/*
 * Creates the program's working folders one path level at a time. CreateWorkingFolders hands each
 * name below root_dir to CreateFolderWithParents and logs the first failure. Folders made before a
 * failure stay.
 */
#include "startup/startup_folders.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "platform/syserror.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <sys/stat.h>

namespace Tarn::Starter {

namespace {

// Split at spaces, so a name may not contain one.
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
        // For "/opt/tarn" the parts are "", "opt" and "tarn", so partial runs through "", "/opt"
        // and "/opt/tarn".
        partial += (i == 0 ? QString() : QStringLiteral("/")) + parts[i];
        if (partial.isEmpty()) {
            continue; // the "/" that an absolute path begins with
        }
        const QByteArray native = QFile::encodeName(partial);
        // An existing entry is no failure yet: EEXIST is also given for a file or a link, and
        // FolderState tells which it is.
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
            // The wording comes from App['lang'], so the language file has to be loaded before.
            Log::ErrLog(QString(), QString(), folder, failure,
                        (*App)["lang"]["err_failed_create_dir"].Val().ToString());
            return false;
        }
    }
    return true;
}

} // namespace Tarn::Starter
