/*
 * Checks the texts, menu drawing and grouping that start-up gives to the log and converter
 * windows. FillWindowTexts fills a log window that already exists; when there is none, what it was
 * given is kept until LogWindow or ConverterWindow creates the window. The windows live in the
 * globals LogForm and ConverterForm, so each test deletes what it made.
 */
#include "app/windows.h"
#include "menu/menudraw.h"
#include "startup_fixture.h"
#include "windows/converterform.h"
#include "windows/logform.h"

#include <QAction>
#include <QMenu>

using namespace Tarn;

namespace {

class StartupWindowTexts : public Testing::StartupFixture
{
protected:
    // Only the two captions that the tests compare get a real text; the other keys merely have to
    // exist.
    void SetUp() override
    {
        Testing::StartupFixture::SetUp();
        TAssoc &lang = App->Add("lang");
        for (const char *key :
             {"logs_viewer", "logs_button_close", "logs_button_reload", "logs_selector", "logs_lines",
              "logs_button_refresh", "logs_button_expand", "logs_button_collapse", "logs_button_auto_reload",
              "logs_button_mode", "logs_empty_log", "logs_empty_drag", "idn_source_caption",
              "idn_result_caption", "idn_button_caption"}) {
            lang.Add(key, QString());
        }
        lang.Add("logs_open_in_block", QStringLiteral("Open in block"));
        lang.Add("idn_caption", QStringLiteral("IDN converter"));
    }

    // The data of each item is its panel number, 1 to 4, which also ends its text. The size is
    // asserted first because the loop indexes the list.
    static void ExpectTreeMenuItems(const TLogForm &logs)
    {
        const QList<QAction *> items = logs.TreeMenu->actions();
        ASSERT_EQ(items.size(), 4);
        for (int n = 1; n <= 4; ++n) {
            const QAction *item = items[n - 1];
            EXPECT_EQ(item->text(), QStringLiteral("Open in block %1").arg(n));
            EXPECT_EQ(item->data().toLongLong(), n);
            EXPECT_EQ(item->statusTip(), QStringLiteral("arrow-up-right-from-square"));
        }
    }
};

TEST_F(StartupWindowTexts, LogTreeMenuGetsFourItemsNamingTheirPanels)
{
    TAssoc &menu = (*App)["settings"]["menu"];
    menu.Add("native_rendering", false);
    LogForm = new TLogForm;
    Starter::FillWindowTexts();
    EXPECT_TRUE(Menu::HasOwnerDrawing(LogForm->TreeMenu));

    ExpectTreeMenuItems(*LogForm);
    delete LogForm;
    // Deleting the window also clears the global pointer, so a later window does not meet a
    // dangling one.
    EXPECT_EQ(LogForm, nullptr);

    menu["native_rendering"].SetVal(true);
    // A new window is needed here, since the setting takes effect when FillWindowTexts runs and
    // the earlier window had already been given owner drawing.
    LogForm = new TLogForm;
    Starter::FillWindowTexts();
    EXPECT_FALSE(Menu::HasOwnerDrawing(LogForm->TreeMenu));
    delete LogForm;
}

// The windows are made when first shown, long after start-up gave its texts; they get the same.
TEST_F(StartupWindowTexts, WindowsFirstShownLaterGetWhatStartUpGaveThem)
{
    TAssoc &menu = (*App)["settings"]["menu"];
    menu.Add("native_rendering", false);
    ASSERT_EQ(LogForm, nullptr);
    ASSERT_EQ(ConverterForm, nullptr);
    Starter::FillWindowTexts();
    Starter::SetLogGrouping(true);
    // Changed by the settings window meanwhile: takes effect at the next start only.
    menu["native_rendering"].SetVal(true);

    TLogForm *logs = LogWindow();
    ASSERT_NE(logs, nullptr);
    // A second call returns the same window, and asking for it does not show it.
    EXPECT_EQ(LogWindow(), logs);
    EXPECT_FALSE(logs->isVisible());
    ExpectTreeMenuItems(*logs);
    // The menu is still owner-drawn, because the value that counts is the one in force when
    // FillWindowTexts ran, not the one set just before the window was made.
    EXPECT_TRUE(Menu::HasOwnerDrawing(logs->TreeMenu));
    EXPECT_TRUE(logs->group);
    EXPECT_EQ(ConverterWindow()->windowTitle(), QStringLiteral("IDN converter"));
    delete LogForm;
    delete ConverterForm;
}

} // namespace
