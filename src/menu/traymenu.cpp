#include "menu/traymenu.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "menu/trayhost.h"

#include <QAction>
#include <QMenu>

namespace Tarn::Menu {

namespace {

QString Padded(const QString &text, const QString &minWidth)
{
    return text.leftJustified(minWidth.toInt(), u' ');
}

void AddClosingEntry(QMenu *popMenu, const QString &minWidth, const char *langKey, const char *glyph,
                     Handler handler)
{
    QAction *entry = popMenu->addAction(Padded((*App)["lang"][langKey].Val().ToString(), minWidth));
    entry->setStatusTip(QString::fromLatin1(glyph));
    QObject::connect(entry, &QAction::triggered, entry, [entry, handler] { Host().Click(handler, entry); });
}

} // namespace

void InitMenu()
{
    const TrayHost &host = Host();
    const QString minWidth = (*App)["system_settings"]["min_menu_width"].Val().ToString();
    if (!host.Animating()) {
        host.SetImageIndex(0);
        host.SetImageIndex(1);
    }
    if (RunState < Running) {
        return;
    }
    QMenu *popMenu = host.OfferedMenu() == host.CVNMenu ? host.CVNSecMenu : host.CVNMenu;
    popMenu->clear();
    AddClosingEntry(popMenu, minWidth, "restart", "redo", Handler::RestartMenuItemClick);
    AddClosingEntry(popMenu, minWidth, "exit", "sign-out", Handler::ExitMenuItemClick);
    host.UseList(selfchecked && !Started ? IconList::Red : IconList::Normal);
    if (RunState < Running) {
        host.ClearMenu();
    }
}

void AttachBuiltMenu()
{
    const TrayHost &host = Host();
    if (RunState < Running) {
        return;
    }
    host.Offer(host.OfferedMenu() == host.CVNMenu ? host.CVNSecMenu : host.CVNMenu);
}

} // namespace Tarn::Menu
