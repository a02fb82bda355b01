#include "menu/traymenu.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "menu/menubuild.h"
#include "menu/menuitems.h"
#include "menu/menusections.h"
#include "menu/menustyle.h"
#include "menu/trayhost.h"

#include <QAction>
#include <QMenu>

namespace Tarn::Menu {

namespace {

QMenu *TargetMenu(const TrayHost &host)
{
    return host.OfferedMenu() == host.CVNMenu ? host.CVNSecMenu : host.CVNMenu;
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
    const TrayHost &host = Host();
    if (host.CVNMenu == nullptr) {
        return;
    }
    TBuild build;
    build.minWidth = MinMenuWidth();
    if (!host.Animating()) {
        host.SetImageIndex(0);
        host.SetImageIndex(1);
    }
    if (RunState < Running) {
        return;
    }
    build.PopMenu = TargetMenu(host);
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

    host.UseList(build.broken || (selfchecked && !Started) ? IconList::Red : IconList::Normal);
    if (RunState < Running) {
        host.ClearMenu();
    }
}

void AttachBuiltMenu()
{
    const TrayHost &host = Host();
    if (host.CVNMenu != nullptr && RunState >= Running) {
        host.Offer(TargetMenu(host));
    }
}

} // namespace Tarn::Menu
