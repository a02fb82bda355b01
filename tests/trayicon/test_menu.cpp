// The tray menu of the program running on a copy of the demo installation, on an X display with a
// tray host: a right click on the icon opens the menu, a module's profile list is opened and another
// profile clicked. The choice changes the module's user state, the clicked entry does not check
// itself, and the menu built afterwards shows the new choice checked. Every entry carries its glyph.

#include "app/mainwindow.h"
#include "app/shutdown.h"
#include "app/starter.h"
#include "app/tail.h"
#include "app/tray.h"
#include "appscope.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "e2efixture.h"
#include "openmenus.h"
#include "xdisplay.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Tarn;
using Tarn::Testing::WaitUntil;

namespace {

constexpr int Limit = 30000;

QString Shown(const QAction *action)
{
    return action->text().trimmed();
}

// The entries to open, from menu down to the entry with that caption; empty when there is none.
QList<QAction *> PathTo(const QMenu *menu, const QString &caption)
{
    for (QAction *action : menu->actions()) {
        if (Shown(action) == caption) {
            return {action};
        }
        if (action->menu() != nullptr) {
            if (QList<QAction *> below = PathTo(action->menu(), caption); !below.isEmpty()) {
                return QList<QAction *>{action} + below;
            }
        }
    }
    return {};
}

QAction *Entry(const QMenu *menu, const QString &caption)
{
    const QList<QAction *> path = PathTo(menu, caption);
    return path.isEmpty() ? nullptr : path.last();
}

// The entry at the end of steps, captions looked for one after the other, each submenu on the way told
// that it opens: a module's entries are made only then.
QAction *Opened(QMenu *menu, const QStringList &steps)
{
    QAction *entry = nullptr;
    for (const QString &step : steps) {
        if ((entry = Entry(menu, step)) == nullptr) {
            return nullptr;
        }
        Testing::OpenMenusShowing(entry);
        if (entry->menu() != nullptr) {
            emit entry->menu()->aboutToShow();
            menu = entry->menu();
        }
    }
    return entry;
}

QWidget *TrayIconWidget()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (QLatin1String(widget->metaObject()->className()) == QLatin1String("QSystemTrayIconSys") &&
            widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

// The supervisor has run every module command, built the menu and attached it.
bool Idle()
{
    QMenu *offered = Core->TrayIcon->contextMenu();
    return !TrayImages().Animate() && offered != nullptr && offered != Core->EmptyMenu;
}

} // namespace

TEST(TrayMenuOnX, AProfileChosenInTheMenuIsShownCheckedOnlyByTheNextMenu)
{
    ASSERT_TRUE(WaitUntil(QSystemTrayIcon::isSystemTrayAvailable, 10000)) << "trayer offers no tray";
    E2E::TInstallationCopy copy;
    ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
    // A module that is switched off gets the profile without being started.
    ASSERT_TRUE(
        copy.Write("config/heartbeat/module.ini", "[main]\r\n\r\nprofile = default\r\nenabled = 0\r\n"));
    ASSERT_EQ(QProcess::execute(
                  "cp", {"-a", copy.Path("config/heartbeat/default"), copy.Path("config/heartbeat/other")}),
              0);
    // The demo's web servers are not what this test is about, and the test ends without stopping modules.
    for (const char *server : {"nginx", "php"}) {
        ASSERT_TRUE(copy.Write(QStringLiteral("config/%1/module.ini").arg(QLatin1String(server)),
                               "[main]\r\n\r\nprofile = default\r\nenabled = 0\r\n"));
    }

    // No App of the scope's own: start-up builds it and the program's close frees it.
    const Testing::TAppScope globals(QString(), Testing::TAppScope::Tree::None);
    Core = new TCore;
    ASSERT_TRUE(Starter::RunStartupStages(copy.Root(), {}));
    ASSERT_TRUE(Starter::InitTail()) << E2E::ReadText(copy.Path("logs/general.log")).toStdString();
    ASSERT_TRUE(Started) << E2E::ReadText(copy.Path("logs/general.log")).toStdString();
    Core->GeneralTimer->start();
    ASSERT_TRUE(WaitUntil(Idle, Limit));
    QMenu *before = Core->TrayIcon->contextMenu();

    QWidget *icon = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (icon = TrayIconWidget()) != nullptr; }, 10000));
    QTest::mouseClick(icon, Qt::RightButton, {}, icon->rect().center());
    ASSERT_TRUE(
        WaitUntil([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }, 10000));
    auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    EXPECT_EQ(popup, before);

    // A module's entries are made when its submenu opens: each step is looked for once the one
    // before it has opened.
    QMenu *level = popup;
    QAction *clicked = nullptr;
    for (const QString step : {"heartbeat", "Select profile default", "other"}) {
        // The submenu that the last click opened is filled once it shows.
        QList<QAction *> path;
        ASSERT_TRUE(WaitUntil([&] { return !(path = PathTo(level, step)).isEmpty(); }, 10000))
            << step.toStdString();
        for (QAction *entry : path) {
            ASSERT_TRUE(WaitUntil([&] { return level->isVisible(); }, 10000)) << Shown(entry).toStdString();
            EXPECT_FALSE(entry->icon().isNull()) << "the glyph as an icon: " << Shown(entry).toStdString();
            QTest::mouseMove(level, level->actionGeometry(entry).center());
            QTest::mouseClick(level, Qt::LeftButton, {}, level->actionGeometry(entry).center());
            if (entry->menu() != nullptr) {
                level = entry->menu();
            }
            clicked = entry;
        }
    }
    QAction *active = Entry(before, "default");
    ASSERT_NE(active, nullptr);
    EXPECT_FALSE(clicked->isChecked()) << "a click does not check the entry itself";
    EXPECT_TRUE(active->isChecked());

    EXPECT_TRUE(WaitUntil(
        [&] {
            return E2E::ReadText(copy.Path("config/heartbeat/module.ini"))
                .contains(QRegularExpression("profile\\s+= other"));
        },
        Limit))
        << E2E::ReadText(copy.Path("logs/general.log")).toStdString();
    // The supervisor builds the next menu once it is idle.
    const QStringList chosenOther{"heartbeat", "Select profile other", "other"};
    ASSERT_TRUE(WaitUntil(
        [&] {
            const QAction *chosen = Idle() ? Opened(Core->TrayIcon->contextMenu(), chosenOther) : nullptr;
            return chosen != nullptr && chosen->isChecked();
        },
        Limit));
    EXPECT_FALSE(
        Opened(Core->TrayIcon->contextMenu(), {chosenOther[0], chosenOther[1], "default"})->isChecked());
    EXPECT_FALSE(E2E::ReadText(copy.Path("logs/general.log")).contains("ERROR"))
        << E2E::ReadText(copy.Path("logs/general.log")).toStdString();

    Starter::CloseProgram();
}
