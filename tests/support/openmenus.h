#pragma once

// Opening the tray's menus as a user does, for tests that look at what an entry's submenu holds.

#include <QAction>
#include <QMenu>

namespace Tarn::Testing {

// Tells the menus that show item that they open, as they are open when a user reaches item: that gives
// item its submenu.
inline void OpenMenusShowing(const QAction *item)
{
    for (QObject *holder : item->associatedObjects())
        if (auto *menu = qobject_cast<QMenu *>(holder))
            emit menu->aboutToShow();
}

} // namespace Tarn::Testing
