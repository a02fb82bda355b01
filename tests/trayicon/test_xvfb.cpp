// The tray icon on an X display with a tray host: screenshots of the host's panel show the dark icon
// and, once the red list is shown, the red one.

#include "core/assocarrays.h"
#include "core/globals.h"
#include "startup/general.h"
#include "startup/trayicon.h"
#include "xdisplay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace Tarn;
using Tarn::Testing::TXDisplay;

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

bool WaitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(50);
    }
    return true;
}

} // namespace

TEST(TrayIconOnX, ShowsInTheTrayHostAndTurnsRed)
{
    ASSERT_TRUE(WaitFor(QSystemTrayIcon::isSystemTrayAvailable, 10000)) << "trayer offers no tray";
    EXPECT_EQ(PixelsLike(TrayShot(), Dark), 0) << "the tray is empty before";

    App = std::make_unique<TAssoc>(true);
    App->Add("settings").Add("menu").Add("show_tray_icon", true);
    Core = new TCore;
    UpdateTrayIcon();
    EXPECT_TRUE(Core->TrayIcon->isVisible());
    EXPECT_TRUE(TrayImages().Animate());

    // A 16-pixel icon at least half covered by its square.
    EXPECT_TRUE(WaitFor([] { return PixelsLike(TrayShot(), Dark) > 100; }, 10000));
    TrayShot().save(qEnvironmentVariable("CORVANE_BINARY_DIR", ".") + "/trayicon_normal.png");

    TrayImages().SetAnimate(false);
    TrayImages().UseList(TTrayImages::List::Red);
    EXPECT_TRUE(WaitFor([] { return PixelsLike(TrayShot(), Red) > 100 && PixelsLike(TrayShot(), Dark) == 0; },
                        10000));
    TrayShot().save(qEnvironmentVariable("CORVANE_BINARY_DIR", ".") + "/trayicon_red.png");

    Core->TrayIcon->hide();
    EXPECT_TRUE(WaitFor([] { return PixelsLike(TrayShot(), Red) == 0; }, 10000))
        << "a hidden icon leaves the tray";
    delete Core;
    Core = nullptr;
    App.reset();
}

int main(int argc, char **argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    }
    // The display outlives the application object, which talks to it until it goes.
    std::unique_ptr<TXDisplay> display;
    if (!listing) {
        display = std::make_unique<TXDisplay>();
        if (!display->Error().isEmpty()) {
            fprintf(stderr, "%s\n", qPrintable(display->Error()));
            return 1;
        }
    }
    qputenv("QT_QPA_PLATFORM", listing ? "offscreen" : "xcb");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
