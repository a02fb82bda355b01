// The settings window on a screen smaller than its design: the offscreen screen (800 x 600) at twice
// the scale, 400 x 300 in the window's own units.

#include "settings_fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

using namespace Tarn;
using Tarn::Testing::SettingsFixture;

namespace {

// Read when the application object is made, before the tests' entry point runs.
const bool Scaled = qputenv("QT_SCALE_FACTOR", "2");

TEST_F(SettingsFixture, TheWindowFitsAScreenSmallerThanItsDesignAndItsTabsScroll)
{
    ASSERT_TRUE(Scaled);
    const QRect available = form->screen()->availableGeometry();
    ASSERT_LT(available.width(), 1004);
    ASSERT_LT(available.height(), 631);
    form->show();
    QApplication::processEvents();
    EXPECT_TRUE(available.contains(form->frameGeometry()))
        << form->frameGeometry().width() << "x" << form->frameGeometry().height();
    EXPECT_LE(form->minimumWidth(), available.width());
    EXPECT_LE(form->minimumHeight(), available.height());
    for (const char *name : {"save", "l_save_and_restart", "close_btn"}) {
        auto *button = Find<QPushButton>(name);
        const QRect inWindow(button->mapTo(form.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(button->isVisible()) << name;
        EXPECT_TRUE(form->rect().contains(inWindow)) << name;
    }
    auto *tabs = Find<QScrollArea>("PageScroll");
    EXPECT_TRUE(tabs->verticalScrollBar()->isVisible());
    EXPECT_TRUE(tabs->horizontalScrollBar()->isVisible());
}

} // namespace
