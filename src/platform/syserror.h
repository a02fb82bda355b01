#pragma once

// The operating system's own wording of an error code, for error texts shown to the user.

#include <QString>

namespace Tarn::Platform {

QString SystemErrorMessage(int code);

} // namespace Tarn::Platform
