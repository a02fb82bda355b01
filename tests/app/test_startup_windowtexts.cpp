#include "app/windows.h"
#include "menu/menudraw.h"
#include "startup_fixture.h"
#include "windows/logform.h"

#include <QAction>
#include <QMenu>

using namespace Tarn;

namespace {

using StartupWindowTexts = Testing::StartupFixture;

TEST_F(StartupWindowTexts, LogTreeMenuGetsFourItemsNamingTheirPanels)
{
    TAssoc &lang = App->Add("lang");
    for (const char *key :
         {"logs_viewer", "logs_button_close", "logs_button_reload", "logs_selector", "logs_lines",
          "logs_button_refresh", "logs_button_expand", "logs_button_collapse", "logs_button_auto_reload",
          "logs_button_mode", "logs_empty_log", "logs_empty_drag"}) {
        lang.Add(key, QString());
    }
    lang.Add("logs_open_in_block", QStringLiteral("Open in block"));
    TAssoc &menu = (*App)["settings"]["menu"];
    menu.Add("native_rendering", false);
    LogForm = new TLogForm;
    Starter::FillWindowTexts();
    EXPECT_TRUE(Menu::HasOwnerDrawing(LogForm->TreeMenu));

    const QList<QAction *> items = LogForm->TreeMenu->actions();
    ASSERT_EQ(items.size(), 4);
    for (int n = 1; n <= 4; ++n) {
        const QAction *item = items[n - 1];
        EXPECT_EQ(item->text(), QStringLiteral("Open in block %1").arg(n));
        EXPECT_EQ(item->data().toLongLong(), n);
        EXPECT_EQ(item->statusTip(), QStringLiteral("arrow-up-right-from-square"));
    }
    delete LogForm;
    EXPECT_EQ(LogForm, nullptr);

    menu["native_rendering"].SetVal(true);
    LogForm = new TLogForm;
    Starter::FillWindowTexts();
    EXPECT_FALSE(Menu::HasOwnerDrawing(LogForm->TreeMenu));
    delete LogForm;
}

} // namespace
