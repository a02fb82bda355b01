// The tray icon on an X display with a tray host: screenshots of the host's panel show the dark icon
// and, once the red list is shown, the red one.

#include "../menu/traymenu_app.h"
#include "app/mainwindow.h"
#include "app/tray.h"
#include "appscope.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "glyphs/fonts.h"
#include "xdisplay.h"

#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using namespace Tarn;
using Tarn::Testing::TXDisplay;
using Tarn::Testing::WaitUntil;

namespace {

const QColor Dark(0x26, 0x32, 0x38);
const QColor Red(0xc6, 0x28, 0x28);

QImage TrayShot()
{
    const QRect area = TXDisplay::TrayArea();
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage();
}

int PixelsLike(const QImage &image, const QColor &colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            count += qAbs(pixel.red() - colour.red()) < 12 && qAbs(pixel.green() - colour.green()) < 12 &&
                     qAbs(pixel.blue() - colour.blue()) < 12;
        }
    }
    return count;
}

} // namespace

TEST(TrayIconOnX, ShowsInTheTrayHostAndTurnsRed)
{
    ASSERT_TRUE(WaitUntil(QSystemTrayIcon::isSystemTrayAvailable, 10000)) << "trayer offers no tray";
    EXPECT_EQ(PixelsLike(TrayShot(), Dark), 0) << "the tray is empty before";

    // What the first menu, built while the icon is set up, reads.
    const Testing::TAppScope scope;
    Testing::FillMenuApp();
    Fonts = std::make_unique<TAssoc>(false);
    Glyphs::InitFonts();
    Core = new TCore;
    UpdateTrayIcon();
    EXPECT_TRUE(Core->TrayIcon->isVisible());
    EXPECT_TRUE(TrayImages().Animate());

    // A 16-pixel icon at least half covered by its square.
    EXPECT_TRUE(WaitUntil([] { return PixelsLike(TrayShot(), Dark) > 100; }, 10000));
    TrayShot().save(qEnvironmentVariable("CORVANE_BINARY_DIR", ".") + "/trayicon_normal.png");

    TrayImages().SetAnimate(false);
    TrayImages().UseList(TTrayImages::List::Red);
    EXPECT_TRUE(WaitUntil(
        [] { return PixelsLike(TrayShot(), Red) > 100 && PixelsLike(TrayShot(), Dark) == 0; }, 10000));
    TrayShot().save(qEnvironmentVariable("CORVANE_BINARY_DIR", ".") + "/trayicon_red.png");

    Core->TrayIcon->hide();
    EXPECT_TRUE(WaitUntil([] { return PixelsLike(TrayShot(), Red) == 0; }, 10000))
        << "a hidden icon leaves the tray";
    delete Core;
    Core = nullptr;
}
