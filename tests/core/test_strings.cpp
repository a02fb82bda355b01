/*
 * Fixes the edge behaviour of the string helpers: replacing, searching, drawing random text,
 * changing case and trimming. Positions count from 1 and 0 means not found, an empty pattern
 * matches nothing, and upper-casing keeps the length. The tests share no state, so each can be
 * read and changed alone.
 */
#include "core/error.h"
#include "core/strutilsex.h"

#include <gtest/gtest.h>

using namespace Tarn;
using namespace Tarn::StrUtilsEx;

namespace {

// The flags are combined with |. With 0 only the first match is replaced, and case counts.
struct TReplaceCase
{
    const char16_t *text;
    const char16_t *oldPattern;
    const char16_t *newPattern;
    int flags;
    const char16_t *expected;
};

TEST(Replace, FollowsFlagsAndNeverOverlaps)
{
    // The search goes on after the matched text: "aaa" with "aa" gives "ba", since the third 'a'
    // has no partner left. Inserted text is not searched again, so turning "-" into "--" doubles
    // each hyphen once instead of going on forever.
    const TReplaceCase cases[] = {
        {u"aaa", u"aa", u"b", rfReplaceAll, u"ba"},
        {u"aXa", u"a", u"b", 0, u"bXa"},
        {u"aXa", u"a", u"b", rfReplaceAll, u"bXb"},
        {u"Hello", u"L", u"x", rfReplaceAll | rfIgnoreCase, u"Hexxo"},
        {u"Hello", u"L", u"x", rfReplaceAll, u"Hello"},
        {u"Hello", u"LL", u"", rfIgnoreCase, u"Heo"},
        {u"abc", u"", u"x", rfReplaceAll, u"abc"},
        {u"a-b-c", u"-", u"", rfReplaceAll, u"abc"},
        {u"a-b-c", u"-", u"--", rfReplaceAll, u"a--b--c"},
        {u"{root}/x/{ROOT}", u"{root}", u"/srv", rfReplaceAll | rfIgnoreCase, u"/srv/x//srv"},
        {u"", u"a", u"b", rfReplaceAll, u""},
        // Upper-casing keeps positions: "ß" stays one character, the text after it is not shifted.
        {u"straße Str", u"str", u"X", rfReplaceAll | rfIgnoreCase, u"Xaße X"},
        // A pattern without cased letters searches the text as it is.
        {u"1.2.3", u".", u"_", rfReplaceAll | rfIgnoreCase, u"1_2_3"},
    };
    for (const TReplaceCase &c : cases) {
        EXPECT_EQ(Replace(QString::fromUtf16(c.text), QString::fromUtf16(c.oldPattern),
                          QString::fromUtf16(c.newPattern), c.flags),
                  QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.text).toStdString() << " / "
            << QString::fromUtf16(c.oldPattern).toStdString();
    }
}

TEST(Pos, CountsFromOneAndRespectsTheOffset)
{
    // The arguments are the pattern, the text and the position to start from. The start itself is
    // included, so 2 finds "bc" in "abc" and 3 misses it; a start of 0 finds nothing and is not
    // taken as 1. The result counts from the start of the text, not from the offset: "a" in "aba"
    // from 2 is 3.
    EXPECT_EQ(Pos("bc", "abc", 2), 2);
    EXPECT_EQ(Pos("bc", "abc", 3), 0);
    EXPECT_EQ(Pos("bc", "abc", 0), 0);
    EXPECT_EQ(Pos("bc", "abc", 1), 2);
    EXPECT_EQ(Pos("", "abc", 1), 0);
    EXPECT_EQ(Pos("a", "", 1), 0);
    EXPECT_EQ(Pos("a", "aba", 2), 3);
    EXPECT_EQ(Pos("B", "abc", 1), 0);
}

TEST(StrPos, IgnoresCase)
{
    EXPECT_TRUE(Str_PosBool("PHP", "/srv/modules/php-8.2/bin"));
    EXPECT_EQ(Str_PosInt("PHP", "/srv/php"), 6);
    EXPECT_FALSE(Str_PosBool("", "anything"));
    EXPECT_FALSE(Str_PosBool("perl", "php"));
}

TEST(StrReplace, AppliesPairsInOrder)
{
    // The second pair works on the result of the first: "a" becomes "b", then "c". Replacing both
    // at once would give "b".
    EXPECT_EQ(Str_Replace("a", {"a", "b"}, {"b", "c"}, rfReplaceAll), "c");
    EXPECT_EQ(Str_Replace("ab", {}, {}, rfReplaceAll), "ab");
    // Lists of unequal length raise an error; the surplus word is not skipped.
    EXPECT_THROW(Str_Replace("a", {"a", "b"}, {"b"}, rfReplaceAll), EError);
}

TEST(StrRandGenerate, DrawsFromTheNamedSet)
{
    EXPECT_EQ(Str_RandGenerate(0, false), "");
    EXPECT_EQ(Str_RandGenerate(-3, true), "");
    const QString basic = Str_RandGenerate(2000, false);
    ASSERT_EQ(basic.size(), 2000);
    for (const QChar c : basic) {
        EXPECT_TRUE((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'));
    }
    const QString extended = Str_RandGenerate(4000, true);
    ASSERT_EQ(extended.size(), 4000);
    const QString extra = QStringLiteral("~!@#$%^&*()_+<>?\":.,|{}[]\\/'-;\u2116`");
    bool sawExtra = false;
    for (const QChar c : extended) {
        // The check on each character would also pass if all 4000 were plain letters, so sawExtra
        // is what shows that the flag widens the set.
        sawExtra = sawExtra || extra.contains(c);
        EXPECT_TRUE(c.isLetterOrNumber() || extra.contains(c)) << int(c.unicode());
    }
    EXPECT_TRUE(sawExtra);
    // Independent draws of 32 characters practically never coincide, so equal results would mean
    // that both calls started from the same state.
    EXPECT_NE(Str_RandGenerate(32, false), Str_RandGenerate(32, false));
}

TEST(AnsiFirstUpperCase, UpperCasesOnlyTheFirstCharacter)
{
    EXPECT_EQ(AnsiFirstUpperCase("english"), "English");
    // The rest of the word is left as it is, not lower-cased.
    EXPECT_EQ(AnsiFirstUpperCase("eNGLISH"), "ENGLISH");
    EXPECT_EQ(AnsiFirstUpperCase(""), "");
    EXPECT_EQ(AnsiFirstUpperCase(QStringLiteral("ßa")), QStringLiteral("ßa"));
}

TEST(AnsiUpperCase, KeepsTheLength)
{
    // QString::toUpper would turn "ß" into "SS" and make the text one character longer, shifting
    // every position after it.
    EXPECT_EQ(AnsiUpperCase(u"straße"), QStringLiteral("STRAßE"));
    EXPECT_EQ(AnsiUpperCase(u"émile ǆ"), QStringLiteral("ÉMILE Ǆ"));
    const QString deseret = QString::fromUcs4(U"\U00010428x"); // a supplementary letter stays a pair
    EXPECT_EQ(AnsiUpperCase(deseret), QString::fromUcs4(U"\U00010400X"));
    // Half a surrogate pair passes through unchanged and does not swallow the 'a' that follows it.
    const QString lone = QString(QChar(0xD800)) + u'a';
    EXPECT_EQ(AnsiUpperCase(lone), QString(QChar(0xD800)) + u'A');
}

TEST(Trim, RemovesCharactersUpToBlank)
{
    EXPECT_EQ(Trim(u" \t\r\n\x01x y\x1f "), "x y");
    // The no-break space is above U+0020 and stays, though QString::trimmed would remove it.
    EXPECT_EQ(Trim(QStringLiteral("\u00a0x\u00a0")), QStringLiteral("\u00a0x\u00a0"));
    EXPECT_EQ(Trim(u"   "), "");
}

} // namespace
