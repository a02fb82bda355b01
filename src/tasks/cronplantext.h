#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

namespace Tarn::Cron {

// The field texts of a plan: minute, hour, day of month, month, day of week, year, second, execution limit.
struct TPlan
{
    static constexpr int FieldCount = 8;
    std::array<QString, FieldCount> parts;

    // Fields that are missing mean "any", except second and limit, which default to "0".
    void reset();
    void setText(const QString &Value);
};

// Appends the pieces of s between occurrences of delim to ts; every delimiter closes a piece, even an
// empty one, but an empty last piece is not appended ("1," gives one piece, ",5" two).
void SplitString(const QString &s, QChar delim, QStringList &ts);

// A signed 32-bit decimal integer: an optional sign and digits, nothing else.
std::optional<std::int32_t> ReadInt32(const QString &text);

} // namespace Tarn::Cron
