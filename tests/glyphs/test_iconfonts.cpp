/*
 * Checks the icon fonts from registration to drawn pixels. The suite registers them once by asking
 * for a first glyph, takes over the handles and fills the global icon table, and the fixture's
 * tests share both until the suite ends. Drawing goes from an icon name through the table to a
 * character and a face, then into an image whose dark pixels are counted. Tests that register
 * further fonts remove them again, so the shared set stays as it was.
 */
#include "core/assocarrays.h"
#include "core/error.h"
#include "core/globals.h"
#include "glyphs/fonts.h"
#include "glyphs/iconfonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QResource>
#include <gtest/gtest.h>
#include <malloc.h>

using namespace Tarn;
using namespace Tarn::Glyphs;

namespace {

constexpr int kPixelSize = 48;

class IconFontsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // As the program registers them: with the first glyph it draws.
        IconFont(IconFace::Solid, kPixelSize);
        // The fonts register on first use, so the line above has to run before the handles are
        // taken. Whoever takes them must also remove them.
        handles = TakeIconFonts();
        Fonts = std::make_unique<TAssoc>(false);
        InitFonts();
    }
    static void TearDownTestSuite()
    {
        Fonts.reset();
        RemoveIconFonts(handles);
    }

    static IconFontHandles handles;
};

IconFontHandles IconFontsTest::handles;

// Draws an icon the way the menus do: the table gives the character and the face.
QImage Draw(const char *name, bool regularMarker = false)
{
    const IconGlyph icon = LookupIcon(*Fonts, QString::fromLatin1(name), regularMarker);
    EXPECT_EQ(icon.glyph.size(), 1) << name;
    QImage image(kPixelSize * 2, kPixelSize * 2, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.setFont(IconFont(icon.face, kPixelSize));
    painter.drawText(image.rect(), Qt::AlignCenter, icon.glyph);
    // The painter must let go of the image before it is returned.
    painter.end();
    return image;
}

int Ink(const QImage &image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    return dark;
}

TEST_F(IconFontsTest, RegistersTheThreeFamilies)
{
    const struct
    {
        int id;
        const char *family;
    } cases[] = {{handles.Font1, "Font Awesome 6 Free"},
                 {handles.Font2, "Font Awesome 6 Brands"},
                 {handles.Font3, "Font Awesome 6 Free"}};
    for (const auto &c : cases) {
        ASSERT_NE(c.id, NoFont);
        EXPECT_EQ(QFontDatabase::applicationFontFamilies(c.id), QStringList{QString::fromLatin1(c.family)});
    }
    // Solid and Regular share one family name, so the style is what tells them apart. That is why
    // Font1 and Font3 name the same family above.
    EXPECT_EQ(QFontDatabase::styles(QStringLiteral("Font Awesome 6 Free")).size(), 2);
    const IconFontHandles again = TakeIconFonts();
    EXPECT_EQ(again.Font1, NoFont) << "the handles are taken once";
}

TEST_F(IconFontsTest, PicksEachFaceByFamilyAndStyle)
{
    const struct
    {
        IconFace face;
        const char *family;
        const char *style;
        int glyphs; // the font's own glyph count, glyph 0 included
    } cases[] = {{IconFace::Solid, "Font Awesome 6 Free", "Solid", 1393},
                 {IconFace::Regular, "Font Awesome 6 Free", "Regular", 212},
                 {IconFace::Brands, "Font Awesome 6 Brands", "Regular", 539}};
    for (const auto &c : cases) {
        const QFont font = IconFont(c.face, kPixelSize);
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), QString::fromLatin1(c.family));
        EXPECT_EQ(info.styleName(), QString::fromLatin1(c.style));
        // Family and style names could match while another file is in use, so the glyph count is
        // read from the font itself. It stands big-endian in bytes 4 and 5 of maxp: for Solid
        // these are 5 and 113, and 5 * 256 + 113 = 1393.
        const QByteArray maxp = QRawFont::fromFont(font).fontTable("maxp");
        ASSERT_GE(maxp.size(), 6);
        EXPECT_EQ((quint8(maxp[4]) << 8) | quint8(maxp[5]), c.glyphs) << c.style;
    }
}

TEST_F(IconFontsTest, DrawsTheSolidAndRegularFacesDifferently)
{
    const QImage trash = Draw("trash-can");
    const QImage solidCircle = Draw("circle");
    // If the marker were ignored, both circles would be the same picture and the last two checks
    // would fail.
    const QImage regularCircle = Draw("circle", true);
    EXPECT_GT(Ink(trash), 0);
    EXPECT_GT(Ink(solidCircle), 0);
    EXPECT_GT(Ink(regularCircle), 0);
    // The Solid circle is a filled disc, the Regular one a ring.
    EXPECT_GT(Ink(solidCircle), Ink(regularCircle));
    EXPECT_NE(solidCircle, regularCircle);
}

TEST_F(IconFontsTest, RemovalUnregistersAndResets)
{
    IconFontHandles extra = RegisterIconFonts();
    // Copied first, because the removal overwrites the fields with NoFont.
    const int ids[] = {extra.Font1, extra.Font2, extra.Font3};
    RemoveIconFonts(extra);
    for (int id : ids)
        EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).isEmpty()) << id;
    EXPECT_EQ(extra.Font1, NoFont);
    EXPECT_EQ(extra.Font2, NoFont);
    EXPECT_EQ(extra.Font3, NoFont);
    RemoveIconFonts(extra); // a second shutdown pass finds nothing to remove
    EXPECT_EQ(QFontInfo(IconFont(IconFace::Solid, kPixelSize)).styleName(), QStringLiteral("Solid"));
}

// The fonts are registered for the whole run: their data stays where the program holds it.
TEST_F(IconFontsTest, RegisteringAFontLeavesItsDataInPlace)
{
    const auto SolidFontBytes = std::size_t(QResource(":/fonts/fa-solid-900.ttf").uncompressedSize());
    ASSERT_GT(SolidFontBytes, 0u);
    const std::size_t before = mallinfo2().uordblks;
    const int id = Font_LoadFromResourceByID(SolidFontResource);
    const std::size_t after = mallinfo2().uordblks;
    ASSERT_NE(id, NoFont);
    // The sizes are unsigned, so a heap that shrank is taken as no growth instead of wrapping to a
    // huge number.
    EXPECT_LT(after > before ? after - before : 0, SolidFontBytes / 4);
    EXPECT_EQ(QFontDatabase::applicationFontFamilies(id), QStringList{"Font Awesome 6 Free"});
    // This id is not among the suite's handles, so it is removed here.
    QFontDatabase::removeApplicationFont(id);
}

TEST(IconFontResources, UnknownResourceIdRaises)
{
    for (int id : {0, 4, -1})
        EXPECT_THROW(Font_LoadFromResourceByID(id), EError) << id;
}

} // namespace
