/*
 * Looks up a process's executable path through the platform layer, after checking that process
 * information is available.
 */
#include "core/psapi.h"

#include "platform/procinfo.h"

namespace Tarn::PsAPI {

bool CheckPSAPILoaded()
{
    return Platform::ProcessInfoAvailable();
}

QString GetModuleFileNameEx(qint64 ProcessID)
{
    if (!CheckPSAPILoaded()) {
        return {};
    }
    return Platform::ProcessExecutablePath(ProcessID);
}

} // namespace Tarn::PsAPI
