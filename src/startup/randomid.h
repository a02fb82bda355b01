#pragma once

#include <QString>

namespace Tarn::Starter {

// 64 upper-case hexadecimal digits from the system's cryptographic random source: the per-run API
// token and the program id, each drawn on its own.
QString NewRandomId();

} // namespace Tarn::Starter
