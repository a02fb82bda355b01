// The settings window on an X display, opened from the tray's Settings entry: a screenshot of every tab
// shows its controls, and the reload button its glyph. The pictures stay in the build folder.

#include "app/mainwindow.h"
#include "app/tray.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "menu/menuitems.h"
#include "runtime/tray.h"
#include "settings_fixture.h"
#include "xdisplay.h"

#include <QAction>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Tarn;
using Tarn::Testing::SettingsFixture;
using Tarn::Testing::TXDisplay;
using Tarn::Testing::WaitUntil;

namespace {

// Dark pixels: text, glyphs and frames on the light window.
int Ink(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qGray(image.pixel(x, y)) < 110;
        }
    }
    return count;
}

class SettingsOnX : public SettingsFixture
{
protected:
    QImage Shot() const { return QGuiApplication::primaryScreen()->grabWindow(form->winId()).toImage(); }

    QImage ShotOf(const QWidget *control) const
    {
        const QRect area(control->mapTo(form.get(), QPoint(0, 0)), control->size());
        return Shot().copy(area);
    }
};

TEST_F(SettingsOnX, EveryTabShowsItsControls)
{
    form->LoadHelpPanes(qEnvironmentVariable("CORVANE_SOURCE_DIR") + QStringLiteral("/installation"),
                        QStringLiteral("English"));
    SettingsForm = form.get();
    Core = new TCore;
    // The main window as the tray that the menu's entries reach.
    Tray::Register(Core);

    // The tray menu's Settings entry, bound as the menu builder binds it.
    QAction entry(QStringLiteral("Settings"));
    Menu::Bind(&entry, Tray::Handler::PanelMenuItemClick);
    entry.trigger();
    ASSERT_TRUE(
        WaitUntil([this] { return form->isVisible() && QTest::qWaitForWindowExposed(form.get()); }, 10000));

    const std::initializer_list<const char *> controls[] = {
        {"autostart", "autostart_delay", "lang", "api_domain", "terminal_ansi_fix", "log_max_filesize",
         "general_help"},
        {"silent_mode", "max_probation_fails", "time_zone", "terminal_codepage", "allowed_system_env_vars"},
        {"environment_modules", "env_help"},
        {"web_engine", "php_engine", "ip", "ssl_cert_file", "project_url", "projects_help"},
        {"icon_theme", "font_size", "show_tray_icon", "show_addons_in_submenu", "menu_help"},
        {"menu_memo"},
        {"hosts_memo", "BtnReload"},
    };
    auto *pages = Find<QTabWidget>("PageControl1");
    QImage previous;
    for (int tab = 0; tab < pages->count(); ++tab) {
        pages->setCurrentIndex(tab);
        for (const char *name : controls[tab]) {
            EXPECT_TRUE(Find<QWidget>(name)->isVisible()) << "tab " << tab << ": " << name;
        }
        // The tab drawn on the display (no longer the previous one), with its captions, frames and texts.
        const bool drawn = WaitUntil(
            [&] {
                const QImage page = ShotOf(pages->currentWidget());
                return page != previous && Ink(page) > 200;
            },
            10000);
        EXPECT_TRUE(drawn) << "tab " << tab << " looks blank: " << Ink(ShotOf(pages->currentWidget()));
        previous = ShotOf(pages->currentWidget());
        Shot().save(qEnvironmentVariable("CORVANE_BINARY_DIR", ".") +
                    QStringLiteral("/settings_tab_%1.png").arg(tab));
    }
    // The reload button draws its icon-font glyph.
    EXPECT_GT(Ink(ShotOf(Find<QToolButton>("BtnReload"))), 15);
    EXPECT_GT(Ink(ShotOf(Find<QWidget>("hosts_memo"))), 50) << "the hosts file shows";
    for (const char *button : {"reset", "save", "close_btn", "l_save_and_restart"}) {
        EXPECT_GT(Ink(ShotOf(Find<QWidget>(button))), 30) << button;
    }

    Click("close_btn");
    EXPECT_FALSE(form->isVisible());
    Core->TrayIcon->hide();
    delete Core;
    Core = nullptr;
    SettingsForm = nullptr;
}

} // namespace
