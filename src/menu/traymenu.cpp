#include "menu/traymenu.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "menu/menubuild.h"
#include "menu/menudraw.h"
#include "menu/menuitems.h"
#include "menu/menusections.h"
#include "menu/menustyle.h"
#include "runtime/tray.h"

#include <QAction>
#include <QMenu>

namespace Tarn::Menu {

namespace {

QMenu *TargetMenu(Tray::TTray &tray)
{
    return tray.OfferedMenu() == tray.FirstMenu() ? tray.SecondMenu() : tray.FirstMenu();
}

// Removes and frees every entry and submenu of an earlier build.
void Empty(QMenu *popMenu)
{
    popMenu->clear();
    for (QMenu *submenu : popMenu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly)) {
        delete submenu;
    }
    for (QAction *entry : popMenu->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (entry != popMenu->menuAction()) {
            delete entry;
        }
    }
}

bool AnyTaskDefected()
{
    TAssoc &tasks = (*App)["tasks"];
    for (const Variant &key : tasks.Keys()) {
        if (tasks[key]["defected"].Val().ToBool()) {
            return true;
        }
    }
    return false;
}

} // namespace

void InitMenu()
{
    Tray::TTray *tray = Tray::Registered();
    if (tray == nullptr) {
        return;
    }
    TBuild build;
    build.minWidth = MinMenuWidth();
    if (!tray->Animating()) {
        tray->SetImageIndex(0);
        tray->SetImageIndex(1);
    }
    if (RunState < Running) {
        return;
    }
    build.PopMenu = TargetMenu(*tray);
    Empty(build.PopMenu);
    build.PopMenu->setSeparatorsCollapsible(false);
    ApplyDrawing(build.PopMenu, OwnerDrawing());
    build.broken = AnyTaskDefected();

    AddProjects(build);
    build.tt.clear();
    AddModules(build);
    build.tt.clear();
    AddAddons(build);
    AddProgramCommands(build);
    BuildA(true, build.PopMenu);
    AddAllOff(build);
    AddRestartAndExit(build);
    SetGlyphIcons(build.PopMenu);

    tray->UseList(build.broken || (selfchecked && !Started) ? Tray::IconList::Red : Tray::IconList::Normal);
    if (RunState < Running) {
        tray->ClearMenu();
    }
}

void AttachBuiltMenu()
{
    Tray::TTray *tray = Tray::Registered();
    if (tray != nullptr && RunState >= Running) {
        tray->Offer(TargetMenu(*tray));
    }
}

} // namespace Tarn::Menu
