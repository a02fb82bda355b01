/*
 * Keeps a second copy from running, by a named mutex and by a locked file below root_dir, and
 * clears temporary files that a killed run left. TakeSingleInstance needs system_settings in App,
 * and RemoveLeftTempCopies needs the hostsfile constant. What is taken here stays held in the
 * globals MutexHandle and lockfs.
 */
#include "app/instance.h"

#include "app/mainwindow.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/tempcopy.h"
#include "platform/singleinstance.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace Tarn::Starter {

bool Process_IsSingleInstance(const QString &MutexName, bool KeepMutex)
{
    const int handle = Platform::TakeInstanceMutex(MutexName);
    if (handle == Platform::NoInstanceHandle) {
        return false;
    }
    if (KeepMutex) {
        MutexHandle = handle;
    } else {
        Platform::ReleaseInstanceMutex(handle);
    }
    return true;
}

// The probes in the loop release the mutex at once; only the last call keeps it. With 250 and 5000
// that is up to 20 probes, then the final try, which can still fail if another process takes the
// mutex after a successful probe. intervalMs must be above zero, or the loop would not advance.
bool WaitForSingleInstance(const QString &MutexName, int intervalMs, int limitMs)
{
    for (int waited = 0; waited < limitMs; waited += intervalMs) {
        if (Process_IsSingleInstance(MutexName, false)) {
            break;
        }
        QThread::msleep(static_cast<unsigned long>(intervalMs));
    }
    return Process_IsSingleInstance(MutexName, true);
}

bool TakeSingleInstance()
{
    const QString name = (*App)["system_settings"]["mutex"].Val().ToString();
    if (name.isEmpty() || WaitForSingleInstance(name, RetryInterval, RetryLimit)) {
        return true;
    }
    Log::DebugLog(SingleInstanceMessage());
    return false;
}

QString SingleInstanceMessage()
{
    return (*App)["const"]["sys_lang"].Val().ToString() == QStringLiteral("russian")
               ? QStringLiteral("Одновременно может быть запущен только один экземпляр приложения!")
               : QStringLiteral("Only a single instance of this application can run!");
}

QString LockFilePath()
{
    return root_dir + QStringLiteral("/temp/Corvane.lock");
}

void RemoveLeftTempCopies()
{
    QStringList folders{root_dir + QStringLiteral("/system"), root_dir + QStringLiteral("/data")};
    for (const QString &name :
         QDir(folders.last()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // Uses at(1), the data folder, because last() changes as the list grows.
        folders << folders.at(1) + u'/' + name;
    }
    folders << QFileInfo((*App)["const"]["hostsfile"].Val().ToString()).absolutePath();
    for (const QString &folder : folders) {
        RemoveStaleTempCopies(folder);
    }
}

bool TakeLockFile()
{
    auto lock = std::make_unique<Platform::TFileLock>();
    // Emptied only once the lock is held, so a copy that fails here leaves the holder's file alone.
    const QString failure = lock->Open(LockFilePath(), Platform::LockedOpenMode::Empty);
    if (!failure.isEmpty()) {
        Log::ErrLog(QString(), QString(), LockFilePath(), failure,
                    (*App)["lang"]["err_failed_save_tmp_file"].Val().ToString());
        return false;
    }
    // Until this move the lock belongs to the local pointer, so a failed open leaves lockfs as it
    // was.
    lockfs = std::move(lock);
    return true;
}

} // namespace Tarn::Starter
