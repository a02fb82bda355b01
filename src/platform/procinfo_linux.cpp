#include "platform/procinfo.h"

#include <QFile>
#include <QFileInfo>

namespace Tarn::Platform {

bool ProcessInfoAvailable()
{
    return QFileInfo::exists(QStringLiteral("/proc/self/exe"));
}

QString ProcessExecutablePath(qint64 processId)
{
    if (processId <= 0) {
        return {};
    }
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(processId));
}

} // namespace Tarn::Platform
