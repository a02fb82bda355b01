#include "platform/syserror.h"

#include <cstring>

namespace Tarn::Platform {

QString SystemErrorMessage(int code)
{
    char buffer[256];
    // The GNU strerror_r returns the text, which need not be in buffer.
    return QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer));
}

} // namespace Tarn::Platform
