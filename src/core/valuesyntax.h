#pragma once

// The three value syntaxes of settings files that are not plain text: switches, sizes and durations.
// Each takes the value text as the INI store returned it.

#include <QString>
#include <cstdint>

namespace Tarn::Utils {

// "true", "on", "yes" or "1" in any letter case; every other text is false. Not trimmed.
bool IniReadBool(const QString &Ident);

// A whole number with an optional unit letter K, M, G or T (powers of 1024) as bytes; positive results
// saturate at the largest signed 64-bit value, text that is no number gives 0.
std::int64_t IniFilterByte(const QString &Ident);

// A whole number of seconds, or of minutes (M), hours (H) or days (D), as milliseconds; capped at one
// year of 365 days, text that is no number gives 0.
std::int64_t IniFilterTime(const QString &Ident);

} // namespace Tarn::Utils
