/*
 * Table-driven checks of three readers of ini values: a switch word, a byte size with a unit and a
 * duration in milliseconds. Each table pairs an input text with its exact result and a loop sends
 * it through the reader, so a new case is one more row. Text that is no whole number gives 0.
 * Positive results that are too large are held at a limit, while negative products below the
 * 64-bit range raise EError.
 */
#include "core/error.h"
#include "core/valuesyntax.h"

#include <gtest/gtest.h>
#include <limits>

using namespace Tarn;
using namespace Tarn::Utils;

namespace {

constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t Int64Min = std::numeric_limits<std::int64_t>::min();

TEST(IniReadBool, OnlyTheFourTrueWordsInAnyCase)
{
    // Blanks are not trimmed and an unknown word is no error: " on" and "enabled" both simply read
    // as false.
    const std::pair<const char *, bool> cases[] = {
        {"on", true},       {"Yes", true}, {"true", true},   {"1", true},     {"TRUE", true}, {"oN", true},
        {"enabled", false}, {"2", false},  {"off", false},   {" on", false},  {"on ", false}, {"", false},
        {"0", false},       {"no", false}, {"false", false}, {"yes!", false},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(IniReadBool(QString::fromUtf8(text)), expected) << '"' << text << '"';
    }
}

TEST(IniFilterByte, NumberUnitAndSaturation)
{
    // Each unit step is a factor of 1024. 8388607T still fits, while 8388608 * 2^40 is exactly
    // 2^63, one past the maximum, and saturates; its negative is exactly the minimum.
    const std::pair<const char *, std::int64_t> cases[] = {
        {"512", 512},
        {"10K", 10240},
        {"10k", 10240},
        {"10M", 10485760},
        {"10MB", 10485760},
        {"10Mb", 10485760},
        {"10B", 10},
        {"1G", 1073741824},
        {"2T", 2199023255552},
        {"1.5G", 0},
        {"10 M", 0},
        {"", 0},
        {"abc", 0},
        {"K", 0},
        {"+3K", 3072},
        {"9999999999T", Int64Max},
        {"9223372036854775807", Int64Max},
        {"9223372036854775808", 0}, // no signed 64-bit number
        {"8388607T", 8388607 * 1099511627776},
        {"8388608T", Int64Max},
        {"-5K", -5120},
        {"-9223372036854775808", Int64Min},
        {"-8388608T", Int64Min},
        {"1\xC3\xA4", 1}, // a letter outside the table: bytes
        {"5\xD0\x9A", 5}, // Cyrillic "К" is a letter, but not the unit K
        {"0x10", 10},     // x is a letter: the number part "010" with the unit X, which means bytes
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(IniFilterByte(QString::fromUtf8(text)), expected) << '"' << text << '"';
    }
}

TEST(IniFilterTime, UnitsAndOneYearCap)
{
    // A bare number or an unknown unit counts seconds. The cap is 365 days in whichever unit:
    // 9000h becomes 8760h.
    const std::pair<const char *, std::int64_t> cases[] = {
        {"30", 30000},
        {"30s", 30000},
        {"5m", 300000},
        {"2h", 2LL * 3600 * 1000},
        {"3D", 3LL * 86400 * 1000},
        {"400d", 365LL * 86400 * 1000},
        {"100000000", 31536000LL * 1000},
        {"600000m", 525600LL * 60 * 1000},
        {"9000h", 8760LL * 3600 * 1000},
        {"1w", 1000},
        {"1.5h", 0},
        {"", 0},
        {"-5m", -300000},
        {"-9223372036854775", -9223372036854775000},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(IniFilterTime(QString::fromUtf8(text)), expected) << '"' << text << '"';
    }
}

TEST(ValueSyntax, NegativeProductsThatDoNotFitRaiseOverflow)
{
    for (const char *text : {"-8388609T", "-9999999999T", "-9223372036854775808K"}) {
        EXPECT_THROW(IniFilterByte(QString::fromUtf8(text)), EError) << text;
    }
    // One step past the range: 153722867280913 * 60000 is 9223372036854780000, more than 2^63.
    for (const char *text : {"-9223372036854776", "-153722867280913m", "-9223372036854775808d"}) {
        EXPECT_THROW(IniFilterTime(QString::fromUtf8(text)), EError) << text;
    }
}

} // namespace
