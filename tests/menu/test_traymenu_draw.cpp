/*
 * Draws menu entries into images and judges them by their pixels. Suite set-up registers the icon
 * fonts once, and each test gets a fresh settings tree, icon table and palette. An entry is
 * measured from its caption, painted by Menu::PopupMenuDrawItem into an image of just that size,
 * and the pixels near a given colour are then counted. The colours lie far apart, so a count
 * belongs to one of them. Further tests look at ready-made icons and their memory, and at a whole
 * menu painted off screen.
 */
#include "core/assocarrays.h"
#include "core/globals.h"
#include "glyphs/fonts.h"
#include "glyphs/iconfonts.h"
#include "menu/menudraw.h"
#include "menu/menuitems.h"
#include "traymenu_app.h"

#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <gtest/gtest.h>
#include <malloc.h>
#include <optional>
#include <vector>

using namespace Tarn;
using namespace Tarn::Testing;

namespace {

const QColor Black(20, 20, 20);
const QColor Folder(240, 129, 0);
const QColor Green(0, 170, 55);
const QColor Red(249, 50, 23);
const QColor MenuText(0, 0, 255);
const QColor DisabledText(150, 0, 150);

class MenuDrawTest : public ::testing::Test
{
protected:
    // As the program registers them: with the first glyph it draws.
    static void SetUpTestSuite()
    {
        Glyphs::IconFont(Glyphs::IconFace::Solid, 16);
        handles = Glyphs::TakeIconFonts();
    }
    static void TearDownTestSuite() { Glyphs::RemoveIconFonts(handles); }

    void SetUp() override
    {
        // The scope has to come first: the settings and the menu data below live in the App it
        // provides.
        app.emplace();
        FillMenuApp();
        Fonts = std::make_unique<TAssoc>(false);
        Glyphs::InitFonts();
        // Above 12, so the size comes from the setting and not from the machine's menu font.
        Setting("font_size").SetVal(30);
        // Fixed colours instead of the desktop's, so that the expected pixels do not depend on its
        // theme.
        palette.setColor(QPalette::Active, QPalette::WindowText, MenuText);
        palette.setColor(QPalette::Disabled, QPalette::WindowText, DisabledText);
        palette.setColor(QPalette::Active, QPalette::Button, Qt::white);
        palette.setColor(QPalette::Disabled, QPalette::Button, Qt::white);
    }

    void TearDown() override { app.reset(); }

    static TAssoc &Setting(const char *key) { return (*App)["settings"]["menu"][key]; }

    QImage Draw(const Menu::MenuItemLook &item, bool selected = false) const
    {
        QImage image(Menu::PopupMeasureItem(item.Caption), QImage::Format_ARGB32);
        // Magenta is none of the expected colours, so a spot that was not painted cannot pass for
        // background or ink.
        image.fill(Qt::magenta);
        QPainter painter(&image);
        Menu::PopupMenuDrawItem(painter, image.rect(), item, selected, palette);
        return image;
    }

    static Glyphs::IconFontHandles handles;
    std::optional<TAppScope> app;
    QPalette palette;
};

Glyphs::IconFontHandles MenuDrawTest::handles;

// Pixels close to colour, left of x (the icon column when x is the caption's start).
int Ink(const QImage &image, const QColor &colour, int right = -1)
{
    int count = 0;
    const int width = right < 0 ? image.width() : right;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < width; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Adds the differences of the three channels. Against Black, (30, 25, 20) gives 15 and
            // counts, while (30, 30, 30) gives 30 and does not.
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) <
                24)
                ++count;
        }
    return count;
}

TEST_F(MenuDrawTest, TheGlyphTakesTheColourOfItsStateAndMarkers)
{
    // Shows which rule wins. Disabled comes before a cvnred marker, a marker before the check, and
    // the check's green before the plain black, except that regular-circle-dot stays black when
    // checked. Markers are matched without regard to letter case.
    struct Case
    {
        const char *hint;
        bool checked;
        bool enabled;
        QColor colour;
    } cases[] = {
        {"gear", false, true, Black},
        {"folder", false, true, Folder},
        {"gear", true, true, Green},
        {"regular-circle-dot", true, true, Black},
        {"cvnred-gear", true, true, Red},
        {"cvngreen-regular-folder", false, true, Green},
        {"CvnRed-REGULAR-circle", false, true, Red},
        {"cvnred-triangle-exclamation", false, false, DisabledText},
        {"github", false, true, Black},
    };
    for (const Case &c : cases) {
        const Menu::MenuItemLook look{"", c.hint, c.checked, c.enabled};
        // As the program draws it, and as the icon a desktop shell draws.
        for (const QImage &image : {Draw(look), Menu::GlyphIcon(look, palette).pixmap(32).toImage()}) {
            EXPECT_GT(Ink(image, c.colour), 20) << c.hint;
            for (const QColor &other : {Black, Folder, Green, Red, DisabledText})
                if (other != c.colour) {
                    EXPECT_EQ(Ink(image, other), 0) << c.hint << " has ink of " << other.name().toStdString();
                }
        }
    }
    EXPECT_TRUE(Menu::GlyphIcon({"", "no-such-icon", false, true}, palette).isNull());
}

// A menu of many entries keeps one icon for each glyph it shows: each must hold its pictures and not
// what drew them.
TEST_F(MenuDrawTest, AGlyphIconHoldsLittleMoreThanItsPixels)
{
    const char *const hints[] = {"globe",      "folder",     "briefcase",    "earth",      "reply",
                                 "cube",       "cubes",      "circle",       "gear",       "box",
                                 "anchor",     "power-off",  "puzzle-piece", "toggle-off", "address-book",
                                 "angle-down", "angle-left", "angle-right",  "angle-up",   "align-center"};
    // The fonts' own caches fill with the first icon.
    const QIcon first = Menu::GlyphIcon({"", "star", false, true}, palette);
    // first stays alive across both readings, so its own memory is not part of the growth.
    const std::size_t before = mallinfo2().uordblks;
    std::vector<QIcon> icons;
    for (const char *hint : hints) {
        icons.push_back(Menu::GlyphIcon({"", hint, false, true}, palette));
    }
    const std::size_t after = mallinfo2().uordblks;
    const std::size_t grown = after > before ? after - before : 0;
    // Each icon has a picture of 16 and one of 32 pixels a side, four bytes a pixel, and records of its
    // own; what drew a picture is some 20 kB.
    const std::size_t pixels = std::size(hints) * (16 * 16 + 32 * 32) * 4;
    // An icon has (256 + 1024) * 4 = 5120 bytes of pixels, so 20 icons have 102400 and must stay
    // below 409600, or 20480 each. Two pictures that kept their drawing data of some 20 kB would
    // need about 40 kB an icon and fail.
    EXPECT_LT(grown, 4 * pixels) << "bytes held by " << std::size(hints) << " icons";
}

TEST_F(MenuDrawTest, WithoutAGlyphTheIconColumnStaysEmptyOrShowsTheCheckMark)
{
    // Every pixel is white: a hint that names no icon draws nothing, not even the check mark that
    // an empty hint gets.
    EXPECT_EQ(Ink(Draw({"", "no-such-icon", true, true}), Qt::white),
              Draw({"", "", false, true}).width() * Draw({"", "", false, true}).height());
    EXPECT_GT(Ink(Draw({"", "", true, true}), Black), 5)
        << "a checked entry without a glyph gets the check mark";
    Setting("show_icons").SetVal(false);
    // With icons off, gear counts as no glyph, so the checked entry falls back to the check mark.
    EXPECT_GT(Ink(Draw({"", "gear", true, true}), Black), 5);
    EXPECT_EQ(Ink(Draw({"", "gear", false, true}), Black), 0);
}

TEST_F(MenuDrawTest, TheCaptionIsDrawnRightOfTheIconColumnInTheMenuTextColour)
{
    const QImage image = Draw({"Caption", "gear", false, true});
    const QImage bare = Draw({"", "gear", false, true});
    // The limit comes from an entry without a caption, so it grows with the font. No caption ink
    // may lie to the left of it.
    EXPECT_EQ(Ink(image, MenuText, bare.width() * 33 / 49), 0);
    EXPECT_GT(Ink(image, MenuText), 20);
    EXPECT_GT(Ink(Draw({"Caption", "gear", false, false}), DisabledText), 40) << "glyph and caption";
}

TEST_F(MenuDrawTest, SelectionAndDividerColours)
{
    Setting("show_vertiacal_divider").SetVal(true);
    struct Case
    {
        bool enabled;
        bool selected;
        QColor background;
        QColor divider;
    } cases[] = {
        {true, false, Qt::white, QColor(192, 192, 192)},
        {true, true, QColor(145, 201, 247), QColor(133, 169, 192)},
        {false, true, QColor(230, 230, 230), QColor(192, 192, 192)},
    };
    for (const Case &c : cases) {
        for (const QString caption : {"Entry", "-"}) {
            const QImage image = Draw({caption, "", false, c.enabled}, c.selected);
            EXPECT_EQ(image.pixelColor(0, 0), c.background);
            int dividerColumns = 0;
            for (int x = 0; x < image.width(); ++x) {
                // A column counts only when it has the divider's exact colour from top to bottom.
                // Just one must do so, for a separator as well, so the line runs unbroken through
                // the menu.
                bool whole = true;
                for (int y = 0; y < image.height(); ++y)
                    whole = whole && image.pixelColor(x, y) == c.divider;
                dividerColumns += whole;
            }
            EXPECT_EQ(dividerColumns, 1) << caption.toStdString();
        }
    }
}

TEST_F(MenuDrawTest, SizesFollowTheFont)
{
    const QSize small = Menu::PopupMeasureItem("Entry");
    Setting("font_size").SetVal(60);
    const QSize large = Menu::PopupMeasureItem("Entry");
    EXPECT_GT(large.height(), small.height() * 3 / 2);
    EXPECT_GT(large.width(), small.width() * 3 / 2);
    EXPECT_LT(Menu::PopupMeasureItem("-").height(), large.height() / 2) << "a separator is 7 units high";
    Setting("font_size").SetVal(12);
    const QSize system = Menu::PopupMeasureItem("Entry");
    Setting("font_size").SetVal(1);
    EXPECT_EQ(Menu::PopupMeasureItem("Entry"), system) << "12 or less is the menu font's own height";
}

TEST_F(MenuDrawTest, AnOwnerDrawnMenuShowsTheGlyphOfItsEntry)
{
    QMenu menu;
    Menu::ApplyDrawing(&menu, true);
    QAction *entry = menu.addAction("Folder");
    Menu::SetHint(entry, "folder");
    menu.adjustSize();
    // grab paints the menu without opening it. The glyph has to lie in the left quarter.
    const QImage shown = menu.grab().toImage();
    EXPECT_GT(Ink(shown, Folder, shown.width() / 4), 20);

    Menu::ApplyDrawing(&menu, false);
    EXPECT_FALSE(Menu::HasOwnerDrawing(&menu));
    EXPECT_EQ(Ink(menu.grab().toImage(), Folder), 0) << "native rendering draws no glyph";
}

} // namespace
