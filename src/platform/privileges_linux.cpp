#include "platform/privileges.h"

#include <unistd.h>

namespace Tarn::Platform {

bool IsAdministrator()
{
    return geteuid() == 0;
}

QString SetPrivilege(const QString &, bool)
{
    // Linux grants what such privileges stand for (shutting the session down) without asking.
    return {};
}

} // namespace Tarn::Platform
