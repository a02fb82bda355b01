#include "startup/startup_lockfile.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "startup/general.h"

namespace Tarn::Starter {

QString LockFilePath()
{
    return root_dir + QStringLiteral("/temp/Corvane.lock");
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
    lockfs = std::move(lock);
    return true;
}

} // namespace Tarn::Starter
