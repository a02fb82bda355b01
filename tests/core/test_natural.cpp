/*
 * Checks a natural ordering of strings: a table of pairs run through two comparers, pairs and
 * triples of one list of awkward strings for NaturalLess, and a real sort. The comparers' results
 * are reduced to their sign first, so the tables need only -1, 0 and 1. NaturalCompare can give
 * the same sign in both directions, which a sort cannot work with. NaturalLess is therefore held
 * to a strict weak order, and to NaturalCompare's answer where the two directions do not
 * contradict each other.
 */
#include "core/sort.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

using Tarn::Sort::NaturalCompare;
using Tarn::Sort::NaturalCompare_Fallback;
using Tarn::Sort::NaturalLess;

namespace {

// Turns a result of any size into -1, 0 or 1: 7 gives 1 - 0, -3 gives 0 - 1. The tests thus fix
// the direction of a comparison and not its magnitude.
int Sign(int value)
{
    return (value > 0) - (value < 0);
}

// The expected sign holds for s1 against s2 in that order. It cannot simply be negated for the
// other order: "a" before "a." is -1, but "a." before "a" is 0, so the first table has a row for
// each.
struct TCase
{
    const char16_t *s1;
    const char16_t *s2;
    int expected;
};

TEST(NaturalCompare, GivesTheOrderOfItsTable)
{
    const TCase cases[] = {
        {u"file2", u"file10", -1},
        {u"file10", u"file2", 1},
        {u"x_1", u"x1", 0},
        {u"a007", u"a7", 0},
        {u"1", u"a", -1},
        {u"a", u"1", 1},
        {u"A", u"a", 0},
        {u"a", u"a1", -1},
        {u"a1", u"a", 1},
        {u"a", u"a.", -1},
        {u"a.", u"a", 0},
        {u"a99999999999999999999", u"a5", -1}, // too long for 64 bits: counts as 0
        {u"", u"x", -1},
        {u"x", u"", 1},
        {u"", u"", 0},
        {u"", u"-", -1},
        {u"-", u"", 1},
        {u"a-", u"a_", -1}, // both ways: the asymmetry NaturalLess settles
        {u"a_", u"a-", -1},
        {u"php-8.2.1", u"php-8.10.0", -1},
        {u"Apache", u"apache", 0},
        {u"a[", u"aa", 1}, // letters fold to upper case: 'A' < '['
        {u"\u00e9", u"e", 1},
        {u"ab", u"abc", -1},
    };
    for (const TCase &c : cases) {
        const QString s1 = QString::fromUtf16(c.s1);
        const QString s2 = QString::fromUtf16(c.s2);
        EXPECT_EQ(Sign(NaturalCompare_Fallback(s1, s2)), c.expected)
            << s1.toStdString() << " / " << s2.toStdString();
        EXPECT_EQ(Sign(NaturalCompare(s1, s2)), c.expected) << s1.toStdString() << " / " << s2.toStdString();
    }
}

// The strictness test walks all triples of this list, 29 * 29 * 29 = 24389 of them, so each string
// added here makes it noticeably longer.
const QStringList Tricky = {"",   "-",   "_",  ".",     "a",    "A",   "a-",   "a_",
                            "a.", "a.-", "a1", "a01",   "a1-",  "a10", "a2",   "1",
                            "01", "10",  "b",  "ab",    "a b",  "a-b", "a_b1", "a99999999999999999999",
                            "a0", "-a",  "_1", "php-8", "php8-"};

TEST(NaturalLess, IsAStrictWeakOrder)
{
    for (const QString &a : Tricky) {
        EXPECT_FALSE(NaturalLess(a, a)) << a.toStdString();
        for (const QString &b : Tricky) {
            EXPECT_FALSE(NaturalLess(a, b) && NaturalLess(b, a))
                << a.toStdString() << " / " << b.toStdString();
            for (const QString &c : Tricky) {
                if (NaturalLess(a, b) && NaturalLess(b, c)) {
                    EXPECT_TRUE(NaturalLess(a, c))
                        << a.toStdString() << " " << b.toStdString() << " " << c.toStdString();
                }
                // Being alike must carry over too: if a equals b and b equals c, then a equals c.
                // Without this a sort may scatter equal names, even when the "less" relation
                // itself is transitive.
                const bool abAlike = !NaturalLess(a, b) && !NaturalLess(b, a);
                const bool bcAlike = !NaturalLess(b, c) && !NaturalLess(c, b);
                if (abAlike && bcAlike) {
                    EXPECT_FALSE(NaturalLess(a, c) || NaturalLess(c, a))
                        << a.toStdString() << " " << b.toStdString() << " " << c.toStdString();
                }
            }
        }
    }
}

TEST(NaturalLess, AgreesWithNaturalCompareWhereThatIsAntisymmetric)
{
    for (const QString &a : Tricky) {
        for (const QString &b : Tricky) {
            const int ab = Sign(NaturalCompare(a, b));
            const int ba = Sign(NaturalCompare(b, a));
            if (ab == -ba) {
                // This branch also takes pairs that are 0 both ways, such as "a" and "A"; there ab
                // < 0 is false, so NaturalLess must be false.
                EXPECT_EQ(NaturalLess(a, b), ab < 0) << a.toStdString() << " / " << b.toStdString();
            } else if (ab < 0 && ba == 0) {
                // One direction decides and the other says equal, as for "a" and "a.": the
                // deciding one wins. The mirrored pair comes up when the loops swap a and b. Pairs
                // that are -1 both ways, such as "a-" and "a_", are not asserted here.
                EXPECT_TRUE(NaturalLess(a, b)) << a.toStdString() << " / " << b.toStdString();
            }
        }
    }
}

// Texts that begin alike are compared from the token in which they part, which may begin well before.
TEST(NaturalLess, ComparesTheTokenInWhichTextsPart)
{
    // "x10" and "x1a" show the point: from the first differing character, '0' against 'a' would
    // put x10 first, but the whole numbers are 10 and 1, so x10 comes last. The two 20-digit
    // numbers both count as 0, which leaves x against y to decide.
    const TCase cases[] = {
        {u"home/p9/www", u"home/p10/www", -1},
        {u"home/p10/www", u"home/p9/www", 1},
        {u"a12", u"a123", -1},
        {u"x10", u"x1a", 1},
        {u"v1.2.9", u"v1.2.10", -1},
        {u"x-007y", u"x-7y", 0},
        {u"site/Alpha", u"site/alpha", 0},
        {u"site/ab", u"site/a-b", 1},
        {u"a99999999999999999999x", u"a99999999999999999998y", -1},
        {u"same", u"same", 0},
        {u"same", u"same--", -1},
    };
    for (const TCase &c : cases) {
        const QString s1 = QString::fromUtf16(c.s1);
        const QString s2 = QString::fromUtf16(c.s2);
        EXPECT_EQ(NaturalLess(s1, s2), c.expected < 0) << s1.toStdString() << " / " << s2.toStdString();
        // Each row is checked both ways; a 0 demands false from both calls.
        EXPECT_EQ(NaturalLess(s2, s1), c.expected > 0) << s1.toStdString() << " / " << s2.toStdString();
    }
}

TEST(NaturalLess, SortsModuleNamesStably)
{
    QStringList names = {"php-8.10", "Apache", "php-8.2", "apache", "mysql-8", "a-", "a_", "node10", "node9"};
    // "Apache" and "apache" compare as equal, so only a stable sort guarantees that they keep
    // their input order, which the expected list relies on.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return NaturalLess(a, b); });
    const QStringList expected = {"a-",    "a_",     "Apache",  "apache",  "mysql-8",
                                  "node9", "node10", "php-8.2", "php-8.10"};
    EXPECT_EQ(names, expected);
}

} // namespace
