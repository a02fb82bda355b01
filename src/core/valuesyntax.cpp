/*
 * Turns the text of a setting into a truth value, a byte count or a time in milliseconds. Sizes
 * and times share one path: Split parts the letters from the rest, LookUp finds the row for the
 * first letter, and the number is limited before CheckedProduct multiplies it. The limits work
 * upwards only, so a negative number of large magnitude can still raise EError.
 */
#include "core/valuesyntax.h"

#include "core/error.h"
#include "core/utils_text.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace Tarn::Utils {

namespace {

constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();

struct NumberWithUnit
{
    std::optional<std::int64_t> number; // empty when the number part is no decimal integer
    char32_t unit = 0;                  // first letter, upper-cased; 0 when there is none
};

// The letters of any script form the unit, every other character the number.
NumberWithUnit Split(const QString &text)
{
    // Letters are gathered wherever they stand, so "10kb" is 10 with K and "1K5" is 15 with K. A
    // blank stays with the number part and spoils it: "10 K" has no number.
    const QList<uint> letters = Filter(text, IsLetter).toUcs4();
    return {ParseInteger<std::int64_t>(Filter(text, IsNotLetter)),
            letters.isEmpty() ? 0 : QChar::toUpper(char32_t(letters.front()))};
}

std::int64_t CheckedProduct(std::int64_t a, std::int64_t b)
{
    std::int64_t product;
    if (__builtin_mul_overflow(a, b, &product)) {
        throw EError(QStringLiteral("Integer overflow"));
    }
    return product;
}

struct SizeUnit
{
    char32_t letter;
    std::int64_t multiplier;
};

struct DurationUnit
{
    char32_t letter;
    std::int64_t seconds;
    std::int64_t cap;
};

constexpr std::array<SizeUnit, 5> SizeUnits{{
    {0, 1},
    {U'K', 1024},
    {U'M', 1048576},
    {U'G', 1073741824},
    {U'T', 1099511627776},
}};

constexpr std::array<DurationUnit, 4> DurationUnits{{
    {0, 1, 31536000},
    {U'M', 60, 525600},
    {U'H', 3600, 8760},
    {U'D', 86400, 365},
}};

// A letter outside the table selects its first row, like no letter at all.
template <typename Unit, std::size_t N> const Unit &LookUp(const std::array<Unit, N> &table, char32_t letter)
{
    for (const Unit &unit : table) {
        if (unit.letter == letter) {
            return unit;
        }
    }
    return table.front();
}

} // namespace

bool IniReadBool(const QString &Ident)
{
    static const QStringList TrueTexts{QStringLiteral("TRUE"), QStringLiteral("ON"), QStringLiteral("YES"),
                                       QStringLiteral("1")};
    return TrueTexts.contains(Ident.toUpper());
}

std::int64_t IniFilterByte(const QString &Ident)
{
    const NumberWithUnit parsed = Split(Ident);
    if (!parsed.number) {
        return 0;
    }
    const std::int64_t multiplier = LookUp(SizeUnits, parsed.unit).multiplier;
    // Dividing keeps the test itself from overflowing. For T the limit is 8388607, so 8388608T
    // saturates while 8388607T is multiplied out.
    if (*parsed.number > Int64Max / multiplier) {
        return Int64Max;
    }
    return CheckedProduct(*parsed.number, multiplier);
}

std::int64_t IniFilterTime(const QString &Ident)
{
    const NumberWithUnit parsed = Split(Ident);
    if (!parsed.number) {
        return 0;
    }
    const DurationUnit &unit = LookUp(DurationUnits, parsed.unit);
    // The cap counts in the row's own unit and comes to one year in every row: 400D becomes 365,
    // then 365 * 86400 * 1000 = 31536000000.
    const std::int64_t number = std::min(*parsed.number, unit.cap);
    return CheckedProduct(number, unit.seconds * 1000);
}

bool IsTrueValue(const Variant &value)
{
    // A number is judged by its text, so 1 is true but 2 is false, unlike in Variant::ToBool.
    return value.Type() == varBoolean ? value.ToBool() : IniReadBool(value.ToString());
}

} // namespace Tarn::Utils
