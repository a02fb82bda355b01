#pragma once

// The tray: the icon with its two image lists and its animation, its set-up at start-up and the
// commands the tray menu's items queue.

#include "runtime/tray.h"

#include <QIcon>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QSystemTrayIcon;
class QTimer;

namespace Tarn {

// The icon size for the system's small-icon width: 16, 20, 24, 32, 40, 48, 64 or 96 pixels, the largest
// that is not above the width; 16 below 20.
int IconSizeFor(int smallIconWidth);

// One picture of size x size pixels: the prompt with or without its cursor, on the dark or the red square.
QImage TrayImage(int size, bool red, bool cursor);

// The two image lists of the tray icon (each the image without the cursor at index 0 and the one with
// it at index 1) and the animation that steps through the shown list every 530 ms.
class TTrayImages : public QObject
{
public:
    using List = Tray::IconList;

    explicit TTrayImages(QSystemTrayIcon *icon);

    // Both lists at s x s pixels.
    void SetMenuSizes(int s);

    const QList<QIcon> &ImageList() const { return fImageList; }
    const QList<QIcon> &RedList() const { return fRedList; }

    void UseList(List list);
    List ShownList() const { return fShown; }
    // Shows image index of the shown list (the still picture while not animating).
    void SetImageIndex(int index);
    int ImageIndex() const { return fIndex; }
    void SetAnimate(bool on);
    bool Animate() const;

private:
    void Step();
    const QList<QIcon> &Shown() const;

    QSystemTrayIcon *fIcon;
    QTimer *fTimer;
    QList<QIcon> fImageList;
    QList<QIcon> fRedList;
    List fShown = List::Normal;
    int fIndex = 0;
};

// The image lists of the main window's tray icon, made on first use.
TTrayImages &TrayImages();

// Start-up: when settings.menu.show_tray_icon is on, fills the image lists in the display's size,
// registers the main window as the tray (Tray::Register), binds the tray click, leaves the icon without
// a menu until one is built, and shows it animating. Without a system tray the program runs on without
// it.
void UpdateTrayIcon();

} // namespace Tarn

// The tray handlers do no work themselves: each turns the clicked menu item into a command text and
// queues it as a command without a module name, which the dispatcher runs on a later tick. An item
// offers its trimmed text (the menu pads captions), its Tag (a 64-bit integer the menu builder keeps in
// QAction::data()) and its parent: the item of the submenu it sits in.
namespace Tarn::TrayCommands {

enum class Kind {
    OffAllModules,
    MenuCommand,
    ModuleCommand,
    AddonCommand,
    DomainCommand,
    DomainOnCommand,
    DomainOffCommand,
    OnProjectModules,
    AliasCommand,
    ChangePHP,
    ChangeNode,
    ChangeWebServ,
    ChangeProfile,
};

// The command text of a click on item, for example "ModuleCommand/" + module + "/" + tag.
QString CommandText(Kind kind, const QAction *item);

// Queues the command of the click; nothing while start-up has not succeeded (Started false). Main
// thread.
void Queue(Kind kind, const QAction *item);

} // namespace Tarn::TrayCommands
