#pragma once

// %NAME% references against the program's own process environment.

#include <QString>

namespace Tarn::Env {

// Replaces every %NAME% by the value of the process variable NAME (names are case-sensitive, as on
// every Linux system); a reference to a variable that is not set stays as written. Any thread.
QString ExpandEnvStr(const QString &str);

} // namespace Tarn::Env
