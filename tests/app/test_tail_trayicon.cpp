/*
 * Checks the tray icon from the choice of its size and the drawing of its pictures up to the whole
 * icon that UpdateTrayIcon sets up on Core. TTrayImages holds two lists of two pictures each, and
 * its animation alternates between the pictures of the list in use. The last tests go through the
 * global TrayImages and Core, so App, the fonts and Core have to be made in that order, and Core
 * is deleted before the scope ends.
 */
#include "../menu/traymenu_app.h"
#include "app/mainwindow.h"
#include "app/tray.h"
#include "appscope.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "glyphs/fonts.h"
#include "runtime/tray.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>

using namespace Tarn;

TEST(TrayIconSize, SmallIconWidthPicksTheSize)
{
    // The width is rounded down to the nearest available size: 30 gives 24, 47 gives 40 and 63
    // gives 48. Anything below 16, zero and negatives included, gives 16, and anything from 96 up
    // to the largest int gives 96.
    const std::pair<int, int> cases[] = {{16, 16}, {19, 16},  {20, 20}, {30, 24}, {32, 32},
                                         {40, 40}, {47, 40},  {63, 48}, {64, 64}, {95, 64},
                                         {96, 96}, {120, 96}, {0, 16},  {-5, 16}, {2147483647, 96}};
    for (const auto &[width, size] : cases) {
        EXPECT_EQ(IconSizeFor(width), size) << width;
    }
}

TEST(TrayIconImages, PromptOnADarkOrRedSquareWithABlinkingCursor)
{
    for (const int size : {16, 24, 96}) {
        for (const bool red : {false, true}) {
            const QImage plain = TrayImage(size, red, true);
            const QImage blank = TrayImage(size, red, false);
            ASSERT_EQ(plain.size(), QSize(size, size));
            // The point lies near the left edge at half height, for size 16 at (2, 8). That is
            // past the rounded corner and still ahead of the prompt, so it shows the background
            // color.
            const QColor corner = plain.pixelColor(size / 8, size / 2);
            // The color test yields a bool that must equal red, so one line checks the red and the
            // dark square.
            EXPECT_EQ(corner.red() > 150 && corner.green() < 80, red)
                << size << " " << corner.name().toStdString();
            EXPECT_LT(plain.pixelColor(0, 0).alpha(), 64) << "rounded corners stay see-through";
            EXPECT_NE(plain, blank) << "the cursor is what blinks";
            // A third of the way in, for size 16 at (5, 8), the picture must not depend on the
            // cursor.
            EXPECT_EQ(plain.pixelColor(size / 3, size / 2), blank.pixelColor(size / 3, size / 2))
                << "both show the prompt";
        }
    }
}

TEST(TrayIconImages, ListsHoldTheImageWithoutTheCursorFirstAndAnimationStepsThroughThem)
{
    QSystemTrayIcon icon;
    TTrayImages images(&icon);
    // The lists are filled here, for a size of 32, and every picture below is compared at that
    // size.
    images.SetMenuSizes(32);
    ASSERT_EQ(images.ImageList().size(), 2);
    ASSERT_EQ(images.RedList().size(), 2);
    EXPECT_EQ(images.ImageList().at(0).pixmap(32).toImage(), TrayImage(32, false, false));
    EXPECT_EQ(images.ImageList().at(1).pixmap(32).toImage(), TrayImage(32, false, true));
    EXPECT_EQ(images.RedList().at(0).pixmap(32).toImage(), TrayImage(32, true, false));
    EXPECT_EQ(images.RedList().at(1).pixmap(32).toImage(), TrayImage(32, true, true));

    images.UseList(TTrayImages::List::Red);
    // Index 1 is the picture with the cursor, so the animation started next has to show index 0
    // first.
    images.SetImageIndex(1);
    EXPECT_EQ(icon.icon().pixmap(32).toImage(), TrayImage(32, true, true));

    images.SetAnimate(true);
    EXPECT_TRUE(images.Animate());
    // qWaitFor runs the event loop, which the animation needs to step. It returns as soon as the
    // condition holds; 20 seconds is only the upper limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return images.ImageIndex() == 0; }, 20000));
    EXPECT_EQ(icon.icon().pixmap(32).toImage(), TrayImage(32, true, false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return images.ImageIndex() == 1; }, 20000)) << "it steps on";
    EXPECT_EQ(icon.icon().pixmap(32).toImage(), TrayImage(32, true, true));

    images.SetAnimate(false);
    EXPECT_FALSE(images.Animate());
    // A step that was already due gets its chance to run here; the index must stay at 1 all the
    // same.
    QCoreApplication::processEvents();
    EXPECT_EQ(images.ImageIndex(), 1) << "a still icon keeps its image";
}

TEST(UpdateTrayIcon, ShowsTheAnimatedIconWithoutAMenuOnlyWhenSwitchedOn)
{
    for (const bool on : {false, true}) {
        // Each round gets a fresh scope, so nothing set up for one value of the switch carries
        // over to the other.
        const Testing::TAppScope scope;
        Testing::FillMenuApp();
        (*App)["settings"]["menu"]["show_tray_icon"].SetVal(on);
        Fonts = std::make_unique<TAssoc>(false);
        Glyphs::InitFonts();
        Core = new TCore;
        // The offscreen platform has no system tray: the icon is set up all the same and nothing fails.
        UpdateTrayIcon();
        EXPECT_EQ(TrayImages().ImageList().size(), on ? 2 : 0);
        EXPECT_EQ(TrayImages().RedList().size(), on ? 2 : 0);
        EXPECT_EQ(TrayImages().Animate(), on);
        EXPECT_EQ(Core->TrayIcon->isVisible(), on);
        // Both sides are bools: switched on, the icon has no menu; switched off, it still has one.
        EXPECT_EQ(Core->TrayIcon->contextMenu() == nullptr, on)
            << "a right click opens nothing until a menu is attached again";
        // Switched off, both menus are empty; switched on, at least one of them has entries.
        EXPECT_EQ(Core->CVNMenu->actions().isEmpty() && Core->CVNSecMenu->actions().isEmpty(), !on)
            << "the first menu is built all the same";
        EXPECT_EQ(Tray::Registered() == Core, on) << "the layers below reach the tray only when it is shown";
        // Deleting Core must also withdraw it as the registered tray, or the layers below would
        // keep a dangling pointer.
        delete Core;
        Core = nullptr;
        EXPECT_EQ(Tray::Registered(), nullptr) << "a freed window is no tray";
    }
}

TEST(UpdateTrayIcon, TheMainWindowAsTheTrayDrivesItsIconAndPopups)
{
    const Testing::TAppScope scope;
    Testing::FillMenuApp();
    Fonts = std::make_unique<TAssoc>(false);
    Glyphs::InitFonts();
    Core = new TCore;
    UpdateTrayIcon();
    // The calls go through the Tray::TTray interface, as from code that does not know the main
    // window. The results are read from the icon and from TrayImages.
    Tray::TTray &tray = *Core;
    tray.StopAnimation();
    EXPECT_FALSE(TrayImages().Animate());
    EXPECT_EQ(TrayImages().ImageIndex(), 1) << "it stops on the picture with the cursor";
    // The interface has a list type of its own, which must be mapped to that of TTrayImages.
    tray.UseList(Tray::IconList::Red);
    EXPECT_EQ(TrayImages().ShownList(), TTrayImages::List::Red);
    tray.Offer(tray.SecondMenu());
    EXPECT_EQ(Core->TrayIcon->contextMenu(), Core->CVNSecMenu);
    EXPECT_EQ(tray.OfferedMenu(), Core->CVNSecMenu);
    // Besides attaching the empty menu this starts the animation again, which StopAnimation had
    // ended above.
    tray.ShowEmptyMenu();
    EXPECT_EQ(Core->TrayIcon->contextMenu(), Core->EmptyMenu);
    EXPECT_TRUE(tray.Animating());
    delete Core;
    Core = nullptr;
}
