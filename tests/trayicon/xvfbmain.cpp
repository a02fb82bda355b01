// The entry point of the tests on a private X display: the display outlives the application object,
// which talks to it until it goes. Listing the tests needs no display.

#include "test_environment.h"
#include "xdisplay.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

int main(int argc, char **argv)
{
    SetTestEnvironment();
    const bool listing = Tarn::Testing::ListingTests(argc, argv);
    std::unique_ptr<Tarn::Testing::TXDisplay> display;
    if (!listing) {
        display = std::make_unique<Tarn::Testing::TXDisplay>();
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
