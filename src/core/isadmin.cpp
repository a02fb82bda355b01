/*
 * Answers the administrator question by passing it to the platform layer.
 */
#include "core/isadmin.h"

#include "platform/privileges.h"

namespace Tarn::IsAdmin {

bool IsUserAnAdmin()
{
    return Platform::IsAdministrator();
}

} // namespace Tarn::IsAdmin
