/*
 * Checks the icon table that InitFonts() fills and the search that LookupIcon() makes in it. The
 * table has two levels: icon names at the root, and brand names in a nested level under the key
 * BrandVars. The fixture builds the global Fonts anew for each of its tests, which compare totals,
 * sample rows, menu names and lookups with fixed expectations. The last test needs no fixture, as
 * it passes LookupIcon() a small table of its own.
 */
#include "core/assocarrays.h"
#include "core/globals.h"
#include "glyphs/fonts.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace Tarn;
using namespace Tarn::Glyphs;

namespace {

class FontsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The empty non-strict table has to exist first, since InitFonts() takes no argument and
        // works on the global.
        Fonts = std::make_unique<TAssoc>(false);
        InitFonts();
    }
    void TearDown() override { Fonts.reset(); }

    static TAssoc &Root() { return *Fonts; }
    static TAssoc &Brands() { return (*Fonts)[BrandVars]; }

    // Gives 0 for a value that is not exactly one UTF-16 unit, which no expected glyph equals, so
    // a malformed entry fails the comparison.
    static char16_t Glyph(TAssoc &level, const char *name)
    {
        const QString glyph = level[QString::fromLatin1(name)].Val().ToString();
        return glyph.size() == 1 ? glyph.front().unicode() : 0;
    }
};

TEST_F(FontsTest, HoldsEveryNameOnceWithOneCharacter)
{
    // The root count includes the entry that holds the brands level, so the root has 1952 icon
    // names.
    ASSERT_EQ(Root().Count(), 1953);
    ASSERT_EQ(Brands().Count(), 525);
    EXPECT_TRUE(Root().Val().IsEmpty());
    EXPECT_TRUE(Brands().Val().IsEmpty());
    EXPECT_FALSE(Root().Strict());
    EXPECT_FALSE(Brands().Strict());

    QSet<char16_t> rootGlyphs, brandGlyphs;
    int privateUse = 0, ascii = 0;
    const auto tally = [&](TAssoc &level, QSet<char16_t> &glyphs) {
        for (const auto &[key, child] : level.All()) {
            // The brands level is itself a child of the root and has no glyph; it is recognised by
            // its address.
            if (child.get() == &Brands())
                continue;
            const Variant value = child->Val();
            ASSERT_TRUE(value.IsString()) << key.ToString().toStdString();
            const QString text = value.ToString();
            // Must precede front(), which needs a non-empty string. A failed ASSERT leaves only
            // this lambda, so the totals below are still compared.
            ASSERT_EQ(text.size(), 1) << key.ToString().toStdString();
            EXPECT_EQ(child->Count(), 0);
            const char16_t c = text.front().unicode();
            glyphs.insert(c);
            privateUse += c >= 0xE005 && c <= 0xF8FF;
            ascii += c < 0x80;
        }
    };
    tally(Root(), rootGlyphs);
    tally(Brands(), brandGlyphs);
    // With the ASCII count this covers every name: 2426 + 51 = 2477 = 1952 root names + 525 brand
    // names. A glyph outside both ranges would break the sum.
    EXPECT_EQ(privateUse, 2426);
    EXPECT_EQ(ascii, 51);
    // Distinct glyphs are fewer than names because aliases share one: 1391 for 1952 names here,
    // 490 for 525 brands.
    EXPECT_EQ(rootGlyphs.size(), 1391);
    EXPECT_EQ(brandGlyphs.size(), 490);
    EXPECT_FALSE(rootGlyphs.intersects(brandGlyphs));

    // With no name at both levels, a search that tries the root first cannot hide a brand icon.
    for (const auto &entry : Brands().All())
        EXPECT_FALSE(Root().IsSet(entry.Key)) << entry.Key.ToString().toStdString() << " at both levels";
}

TEST_F(FontsTest, TellingRows)
{
    // Several rows are aliases, such as "trash-can" and "trash-alt", and must give the same glyph.
    // Each name must also be absent from the other level.
    const struct
    {
        bool brand;
        const char *name;
        char16_t glyph;
    } rows[] = {
        {false, "trash-can", 0xF2ED},
        {false, "trash-alt", 0xF2ED},
        {false, "xmark", 0xF00D},
        {false, "close", 0xF00D},
        {false, "multiply", 0xF00D},
        {false, "remove", 0xF00D},
        {false, "times", 0xF00D},
        {false, "circle", 0xF111},
        {false, "notdef", 0xE1FE},
        {false, "gear", 0xF013},
        {false, "7", u'7'},
        {false, "a", u'A'},
        {false, "z", u'Z'},
        {false, "usd", u'$'},
        {false, "exclamation", u'!'},
        {false, "hashtag", u'#'},
        {false, "dollar-sign", u'$'},
        {false, "dollar", u'$'},
        {false, "percent", u'%'},
        {false, "percentage", u'%'},
        {false, "asterisk", u'*'},
        {false, "plus", u'+'},
        {false, "add", u'+'},
        {false, "less-than", u'<'},
        {false, "equals", u'='},
        {false, "greater-than", u'>'},
        {false, "question", u'?'},
        {false, "at", u'@'},
        {true, "github", 0xF09B},
        {true, "square-github", 0xF092},
        {true, "github-square", 0xF092},
        {true, "font-awesome", 0xF2B4},
        {true, "font-awesome-flag", 0xF2B4},
        {true, "font-awesome-logo-full", 0xF2B4},
    };
    for (const auto &row : rows) {
        TAssoc &level = row.brand ? Brands() : Root();
        TAssoc &other = row.brand ? Root() : Brands();
        ASSERT_TRUE(level.IsSet(QString::fromLatin1(row.name))) << row.name;
        EXPECT_FALSE(other.IsSet(QString::fromLatin1(row.name))) << row.name;
        EXPECT_EQ(Glyph(level, row.name), row.glyph) << row.name;
    }
    for (char digit = '0'; digit <= '9'; ++digit)
        EXPECT_EQ(Glyph(Root(), std::string(1, digit).c_str()), char16_t(digit));
    // Letter names are lower case but their glyphs upper case: for 'c', 'c' - 'a' + 'A' gives 'C'.
    for (char letter = 'a'; letter <= 'z'; ++letter)
        EXPECT_EQ(Glyph(Root(), std::string(1, letter).c_str()), char16_t(letter - 'a' + 'A'));
}

TEST_F(FontsTest, TheProgramsMenuIconsAreRootKeys)
{
    for (const char *name : {"globe", "earth", "briefcase", "reply", "folder", "toggle-off", "cube", "cubes",
                             "circle", "circle-dot", "triangle-exclamation", "gear", "box", "puzzle-piece",
                             "power-off", "redo", "sign-out", "arrow-up-right-from-square"})
        EXPECT_TRUE(Root().IsSet(QString::fromLatin1(name))) << name;
}

TEST_F(FontsTest, LooksUpIconNamesRootFirstThenBrands)
{
    const struct
    {
        const char *name;
        // Selects the regular face for a name found at the root; a brand icon keeps the brands
        // face either way, as the two "github" rows show.
        bool regularMarker;
        char16_t glyph; // 0: nothing is drawn
        IconFace face;
    } cases[] = {
        {"trash-can", false, 0xF2ED, IconFace::Solid},
        {"circle", true, 0xF111, IconFace::Regular},
        {"cube", false, 0xF1B2, IconFace::Solid},
        {"gear", true, 0xF013, IconFace::Regular}, // the table does not know which faces carry an icon
        {"github", false, 0xF09B, IconFace::Brands},
        {"github", true, 0xF09B, IconFace::Brands},
        {"font-awesome", false, 0xF2B4, IconFace::Brands},
        {"usd", false, u'$', IconFace::Solid},
        {"nginx", false, 0, IconFace::Solid},
        {"Trash-Can", false, 0, IconFace::Solid},
        {"BrandVars", false, 0, IconFace::Solid},
        {"", false, 0, IconFace::Solid},
    };
    for (const auto &c : cases) {
        const IconGlyph icon = LookupIcon(*Fonts, QString::fromLatin1(c.name), c.regularMarker);
        // For a miss only the empty glyph is checked, so the face in those rows has no effect.
        // "Trash-Can" is a miss because case matters.
        if (c.glyph == 0) {
            EXPECT_TRUE(icon.glyph.isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(icon.glyph.size(), 1) << c.name;
        EXPECT_EQ(icon.glyph.front().unicode(), c.glyph) << c.name;
        EXPECT_EQ(icon.face, c.face) << c.name;
    }
    // Looking up adds nothing to the non-strict table.
    EXPECT_EQ(Root().Count(), 1953);
    EXPECT_EQ(Brands().Count(), 525);
}

TEST(FontsLookup, WithoutBrandsLevelFindsNoBrandIcon)
{
    TAssoc fonts(false);
    fonts["circle"].SetVal(QStringLiteral("\uF111"));
    EXPECT_EQ(LookupIcon(fonts, QStringLiteral("circle"), true).face, IconFace::Regular);
    EXPECT_TRUE(LookupIcon(fonts, QStringLiteral("github"), false).glyph.isEmpty());
    // Still the one entry set above: the failed search created neither "github" nor a brands
    // level.
    EXPECT_EQ(fonts.Count(), 1);
}

} // namespace
