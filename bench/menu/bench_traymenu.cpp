// The tray menu of a large installation: the build of the whole menu at 200 web servers and 500
// projects with a command and an alias each, and what opening one project and its web server list
// costs afterwards (both are filled when they open).

#include "../../tests/menu/traymenu_app.h"
#include "glyphs/fonts.h"
#include "menu/menuitems.h"
#include "menu/traymenu.h"

#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <optional>

namespace {

using namespace Tarn;

// App filled as the menu's tests fill it, grown to the given size.
struct TLargeMenu
{
    QTemporaryDir root;
    std::optional<Testing::TAppScope> scope;
    std::optional<Testing::RecordedTray> tray;

    TLargeMenu(int modules, int projects)
    {
        scope.emplace(root.path());
        Testing::FillMenuApp();
        Fonts = std::make_unique<TAssoc>(false);
        Glyphs::InitFonts();
        Started = true;
        selfchecked = true;
        Testing::AddMenuModule("php", {"default"}, "PHP")["php_engine"].SetVal(true);
        for (int m = 0; m < modules; ++m) {
            const QString name = QStringLiteral("mod-%1").arg(m, 4, 10, QChar(u'0'));
            Testing::AddMenuModule(name, {"default"}, "Web", m % 2 == 0)["http_engine"].SetVal(true);
        }
        Testing::AddMenuItem(Testing::MenuNode("projects"), "100001---Browse", 190001, "Browse", "browse");
        Testing::AddMenuItem(Testing::MenuNode("projects"), "100002---Alias", 190002, "Open", "open",
                             {{"need_alias", "on"}});
        for (int p = 0; p < projects; ++p) {
            const QString domain = QStringLiteral("p%1.test").arg(p);
            TAssoc &record = Testing::AddProject(domain);
            record["http_engine"].SetVal(QStringLiteral("mod-%1").arg(p % modules, 4, 10, QChar(u'0')));
            record["php_engine"].SetVal("php");
            record["host_modules"].Add(0, record["http_engine"].Val().ToString());
            record["host_modules"].Add(1, "php");
            record["host_aliases"].Add(0, "www." + domain);
        }
        tray.emplace();
    }
};

void BM_TrayMenuBuild(benchmark::State &state)
{
    TLargeMenu menu(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        Menu::InitMenu();
        // What the event loop does between two builds (the new entries' polish requests), so that the
        // next build frees its old entries as it would in the program.
        state.PauseTiming();
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
    }
}

// The entry below entries, at any depth, whose trimmed caption starts with caption.
QAction *Entry(const QList<QAction *> &entries, const QString &caption)
{
    for (QAction *entry : entries) {
        if (Menu::Caption(entry).startsWith(caption)) {
            return entry;
        }
        if (QAction *found = Entry(Menu::Children(entry), caption)) {
            return found;
        }
    }
    return nullptr;
}

void BM_OpenAProjectsWebServers(benchmark::State &state)
{
    TLargeMenu menu(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        Menu::InitMenu();
        QAction *project = Entry(menu.tray->CVNSecMenu.actions(), "p0.test");
        if (project != nullptr) {
            Testing::OpenMenusShowing(project);
        }
        if (project == nullptr || project->menu() == nullptr) {
            state.SkipWithError("no project entry");
            return;
        }
        state.ResumeTiming();
        emit project->menu()->aboutToShow();
        QAction *chooser = Entry(Menu::Children(project), "Web server:");
        if (chooser == nullptr || chooser->menu() == nullptr) {
            state.SkipWithError("no web server list");
            return;
        }
        emit chooser->menu()->aboutToShow();
        benchmark::DoNotOptimize(chooser->menu()->actions().size());
    }
}

BENCHMARK(BM_TrayMenuBuild)
    ->Args({200, 500})
    ->Args({1000, 2000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_OpenAProjectsWebServers)->Args({200, 500})->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
