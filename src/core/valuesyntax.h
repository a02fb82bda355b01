#pragma once

// The value syntaxes of settings files that are not plain text: switches, sizes, durations and whole
// numbers. Each takes the value text as the INI store returned it.

#include "core/variant.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace Tarn::Utils {

// "true", "on", "yes" or "1" in any letter case; every other text is false. Not trimmed.
bool IniReadBool(const QString &Ident);
// A Boolean as it is; a text as IniReadBool reads it.
bool IsTrueValue(const Variant &value);

// A whole number with an optional unit letter K, M, G or T (powers of 1024) as bytes; positive results
// saturate at the largest signed 64-bit value, text that is no number gives 0.
std::int64_t IniFilterByte(const QString &Ident);

// A whole number of seconds, or of minutes (M), hours (H) or days (D), as milliseconds; capped at one
// year of 365 days, text that is no number gives 0.
std::int64_t IniFilterTime(const QString &Ident);

} // namespace Tarn::Utils

namespace Tarn {

// Whole numbers in settings text, read strictly: no blanks, no prefixes, and a value outside the
// target type is no number rather than a wrapped one.

// An optional "+" or "-" followed by at least one ASCII digit of `base` (up to 16, letters in either
// case), nothing else; nothing when the text is no such number or its value does not fit Int.
template <typename Int> std::optional<Int> ParseInteger(QStringView text, int base = 10)
{
    const bool negative = text.startsWith(u'-');
    if (negative || text.startsWith(u'+')) {
        text = text.mid(1);
    }
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Accumulated towards the sign, so the smallest value, which has no positive counterpart, fits.
    Int value = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const int digit = u >= u'0' && u <= u'9'   ? u - u'0'
                          : u >= u'a' && u <= u'z' ? u - u'a' + 10
                          : u >= u'A' && u <= u'Z' ? u - u'A' + 10
                                                   : base;
        if (digit >= base || __builtin_mul_overflow(value, base, &value) ||
            (negative ? __builtin_sub_overflow(value, digit, &value)
                      : __builtin_add_overflow(value, digit, &value))) {
            return std::nullopt;
        }
    }
    return value;
}

} // namespace Tarn
