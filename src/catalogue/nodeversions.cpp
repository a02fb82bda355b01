/*
 * Walks the direct subfolders of one addon folder and creates two working folders in each whose
 * name begins with "v". Creation returns its failure as text, which the walk logs before going on,
 * so one failure doesn't stop the rest.
 */
#include "catalogue/nodeversions.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "platform/folder.h"
#include "platform/syserror.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>

namespace Tarn::Env {
namespace {

// "" when the folder exists afterwards, else the system's reason.
QString CreateFolder(const QString &path)
{
    if (mkdir(QFile::encodeName(path).constData(), 0755) == 0)
        return QString();
    // Saved at once, because the calls below may change errno.
    const int error = errno;
    const auto existing = Platform::NodeInfo(path, false);
    // A real folder already there counts as success, so repeated runs report nothing; a file or
    // link of that name still fails with the EEXIST message.
    if (error == EEXIST && existing && existing->IsFolder && !existing->IsLink)
        return QString();
    return Platform::SystemErrorMessage(error);
}

} // namespace

void InitNVM(const QString &ModuleName)
{
    const QString base = root_dir + QStringLiteral("/addons/") + ModuleName;
    const auto folder = Platform::TFolder::Open(base, true);
    // An addon folder that cannot be opened ends the walk without a report.
    if (!folder)
        return;
    const auto entries = folder->Entries();
    if (!entries)
        return;
    // Links are left alone: a version folder must not lead the walk out of the installation.
    for (const Platform::TFolderEntry &entry : *entries) {
        if (entry.Kind != Platform::TEntryKind::Folder || !entry.Name.startsWith(u'v'))
            continue;
        for (const char *workFolder : {"etc", "npm-cache"}) {
            const QString path = base + u'/' + entry.Name + u'/' + QLatin1String(workFolder);
            if (const QString failure = CreateFolder(path); !failure.isEmpty())
                Log::ErrLog(QString(), QString(), path, failure,
                            (*App)["lang"]["err_failed_create_dir"].Val().ToString(), false, Log::NoExitCode);
        }
    }
}

} // namespace Tarn::Env
