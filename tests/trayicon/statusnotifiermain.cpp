// The entry point of the tests under a StatusNotifier host: a private X display without an XEmbed tray,
// a private session bus and the panel that hosts the items, all outliving the application object.
// Listing the tests needs none of them.

#include "statusnotifiersession.h"
#include "test_environment.h"
#include "xdisplay.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

int main(int argc, char **argv)
{
    SetTestEnvironment();
    const bool listing = Tarn::Testing::ListingTests(argc, argv);
    std::unique_ptr<Tarn::Testing::TXDisplay> display;
    std::unique_ptr<Tarn::Testing::TStatusNotifierSession> session;
    QCoreApplication app(argc, argv);
    if (!listing) {
        display = std::make_unique<Tarn::Testing::TXDisplay>(Tarn::Testing::TXDisplay::Tray::None);
        if (display->Error().isEmpty()) {
            session = std::make_unique<Tarn::Testing::TStatusNotifierSession>();
        }
        const QString error = !display->Error().isEmpty() ? display->Error() : session->Error();
        if (!error.isEmpty()) {
            fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
