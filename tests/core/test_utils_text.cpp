/*
 * Checks the text helpers as pure functions, mostly with tables of inputs and expected results:
 * colours, cutting at a delimiter, filtering characters, list lookup, pattern checks and IP
 * address syntax. Bad input gives a fallback value, -1 or false, except for a broken pattern,
 * which raises Tarn::EError.
 */
#include "core/error.h"
#include "core/utils.h"

#include <gtest/gtest.h>

using namespace Tarn::Utils;

TEST(UtilsText, ColorFromHexText)
{
    // The result holds blue in the high byte and red in the low one, so #00AA37 becomes 0x37AA00.
    // Every "#" is dropped wherever it stands, and exactly six hex digits must remain; otherwise
    // the colour is white. "+10000" has six characters, but a sign is no digit.
    const struct
    {
        const char *text;
        quint32 colour;
    } cases[] = {
        {"#00AA37", 0x37AA00},   {"00aa37", 0x37AA00},   {"#FF0000", 0x0000FF},
        {"##0000#FF", 0xFF0000}, {"#0A37", 0xFFFFFF},    {"#GG0000", 0xFFFFFF},
        {"", 0xFFFFFF},          {"#00AA370", 0xFFFFFF}, {"#+10000", 0xFFFFFF},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Color_RGBToTColor(QString::fromLatin1(c.text)), c.colour) << c.text;
    }
}

TEST(UtilsText, SeparateAndFetchCutAtTheFirstDelimiter)
{
    EXPECT_EQ(SeparateRight("a---b---c", "---"), "b---c");
    EXPECT_EQ(SeparateRight("ab", "---"), "ab");
    EXPECT_EQ(SeparateLeft("ab", "---"), "ab");
    EXPECT_EQ(SeparateLeft("a---b---c", "---"), "a");
    EXPECT_EQ(SeparateLeft("aXb", "x"), "aXb") << "the delimiter is case-sensitive";

    // Fetch returns what precedes the first delimiter and removes both from its argument, so
    // repeated calls walk through the parts. The double colon yields an empty part in between, and
    // without a delimiter the whole rest is taken.
    QString input = "one::two";
    EXPECT_EQ(Fetch(input, ":"), "one");
    EXPECT_EQ(input, ":two");
    EXPECT_EQ(Fetch(input, ":"), "");
    EXPECT_EQ(Fetch(input, ":"), "two");
    EXPECT_TRUE(input.isEmpty());

    QString whole = "abc";
    EXPECT_EQ(Fetch(whole, ""), "abc") << "an empty delimiter never occurs";
    EXPECT_TRUE(whole.isEmpty());
}

TEST(UtilsText, FilterSplitsNumberFromUnit)
{
    EXPECT_EQ(Filter("15MB", IsLetter), "MB");
    EXPECT_EQ(Filter("15MB", IsNotLetter), "15");
    EXPECT_EQ(Filter(QString::fromUtf8("2ч30"), IsLetter), QString::fromUtf8("ч"));
    // A letter outside the basic plane is one code point, not two halves.
    const QString gothic = QString::fromUtf8("1\xF0\x90\x8C\xB0");
    // The letter takes two UTF-16 units, and mid(1) holds both of them.
    EXPECT_EQ(Filter(gothic, IsLetter), gothic.mid(1));
    EXPECT_EQ(Filter(gothic, IsNotLetter), "1");
}

TEST(UtilsText, IndexStrIsExact)
{
    const QStringList list{"on", "off", "On"};
    EXPECT_EQ(IndexStr("On", list), 2);
    EXPECT_EQ(IndexStr("on", list), 0);
    EXPECT_EQ(IndexStr("init", list), -1);
}

TEST(UtilsText, PatternMustCoverTheWholeText)
{
    const QString pattern = "^[a-z\\d\\.\\-\\+_]{1,32}$";
    // Two literals are split in the middle because a hex escape takes in every hex digit that
    // follows: "\xAA" would otherwise swallow the "e" of "ey".
    const struct
    {
        const char *text;
        bool valid;
    } cases[] = {
        {"default", true},
        {"Default-PHP_8.3", true}, // ASCII letters of either case
        {"default\n", false},      // "$" would let a final line feed through
        {"\ndefault", false},
        {"a b", false},
        {"", false},
        {"\xE2\x84\xAA"
         "ey",
         false}, // the Kelvin sign is no "k"
        {"ba\xC5\xBF"
         "e",
         false}, // nor is the long s an "s"
        {"\xC3\xA9t\xC3\xA9", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsValidByPattern(QString::fromUtf8(c.text), pattern), c.valid) << c.text;
    }
    EXPECT_TRUE(IsValidByPattern("*/5 1,2 * * *", "^[\\s\\d,\\-\\*/]+$"));
    EXPECT_FALSE(IsValidByPattern("xabcx", "abc")) << "an unanchored pattern also has to cover the text";
    EXPECT_TRUE(IsValidByPattern("ABC", "abc"));
}

TEST(UtilsText, InvalidPatternRaises)
{
    // Raising keeps a faulty pattern apart from a text that merely does not match.
    EXPECT_THROW(IsValidByPattern("abc", "^[a-z"), Tarn::EError);
}

TEST(UtilsText, IPv4Syntax)
{
    // Leading zeros are allowed in any number, as in 0001; four parts made of digits alone are
    // required, each at most 255.
    for (const char *valid : {"127.0.0.1", "010.1.1.1", "0.0.0.0", "255.255.255.255", "0001.2.3.4"}) {
        EXPECT_TRUE(IsIP(valid)) << valid;
    }
    for (const char *invalid :
         {"1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.-4", "1.2.3.+4", "1.2.3. 4", "1..2.3", "", "1.2.3.4 ",
          "a.b.c.d", "99999999999.1.1.1", "1.2.3.4.", ".1.2.3"}) {
        EXPECT_FALSE(IsIP(invalid)) << invalid;
    }
}

TEST(UtilsText, IPv6Syntax)
{
    // A group is judged by its value, not its length: 0000ffff fits 16 bits, 12345 does not. A
    // single colon in front stands for an empty first group when seven more follow, and a zone
    // such as %eth0 is accepted.
    for (const char *valid : {"::", "::1", "1::", "fe80::1%eth0", "1:2:3:4:5:6:7:8", ":1:2:3:4:5:6:7",
                              "0000ffff::", "FFFF::abcd", "1:2::7:8"}) {
        EXPECT_TRUE(IsIP6(valid)) << valid;
    }
    // Here fall a second "::", a ninth group, a lone colon at the end and an embedded IPv4
    // address.
    for (const char *invalid : {"1:2", "1::2::3", ":::", "1:2:3:4:5:6:7:8:9", "12345::", "::ffff:1.2.3.4", "",
                                "1:2:3:4:5:6:7:", "g::1", "1:", ":"}) {
        EXPECT_FALSE(IsIP6(invalid)) << invalid;
    }
}
