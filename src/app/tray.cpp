/*
 * Draws the tray icon's pictures, blinks them on a timer and turns clicked menu items into queued
 * command texts. UpdateTrayIcon sets this up in order: pictures, registration, click handler,
 * menu, animation, then the visible icon. The normal and the red list share one index, and changes
 * of size, list or step all go through SetImageIndex, which hands the picture to the icon. For
 * commands, Queue asks CommandText for the text, which reads the item and up to two menu levels
 * above it, and passes it to API::CMDAdd.
 */
#include "app/tray.h"

#include "api/api.h"
#include "app/mainwindow.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/strutilsex.h"
#include "menu/menuitems.h"
#include "runtime/handlerguard.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <array>

namespace Tarn {

namespace {

constexpr int AnimationInterval = 530;

// The system's small-icon width in device pixels.
int SmallIconWidth()
{
    // The style answers in logical pixels, so the ratio converts them: 16 at a ratio of 1.5 gives
    // 24.
    const int logical = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
    return qRound(logical * qApp->devicePixelRatio());
}

QIcon TrayIcon(int size, bool red, bool cursor)
{
    return QIcon(QPixmap::fromImage(TrayImage(size, red, cursor)));
}

} // namespace

int IconSizeFor(int smallIconWidth)
{
    static constexpr std::array<int, 8> sizes{16, 20, 24, 32, 40, 48, 64, 96};
    int chosen = sizes.front();
    // The sizes must stay in ascending order, because the last one that fits wins: a width of 30
    // passes 16, 20 and 24 and ends at 24. A width of 10 fits none and keeps the first, 16.
    for (const int size : sizes) {
        if (smallIconWidth >= size) {
            chosen = size;
        }
    }
    return chosen;
}

QImage TrayImage(int size, bool red, bool cursor)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // All measures are fractions of the size, so one drawing serves every resolution. Only the pen
    // has a floor: at 16 pixels it is 1.76 wide, and below 14 pixels it stays at 1.5.
    const qreal s = size;
    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);
    painter.fillPath(square, red ? QColor(0xc6, 0x28, 0x28) : QColor(0x26, 0x32, 0x38));

    QPen pen(QColor(0xf5, 0xf5, 0xf5), qMax<qreal>(1.5, s * 0.11), Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawPolyline(QList<QPointF>{{s * 0.22, s * 0.28}, {s * 0.46, s * 0.50}, {s * 0.22, s * 0.72}});
    if (cursor) {
        painter.drawLine(QPointF(s * 0.54, s * 0.74), QPointF(s * 0.80, s * 0.74));
    }
    return image;
}

// Being a child of the icon, this object is deleted along with it, and the timer along with this
// object. The timer is not started here, so the picture stands still until SetAnimate(true).
TTrayImages::TTrayImages(QSystemTrayIcon *icon) : QObject(icon), fIcon(icon), fTimer(new QTimer(this))
{
    fTimer->setInterval(AnimationInterval);
    connect(fTimer, &QTimer::timeout, this, &TTrayImages::Step);
}

void TTrayImages::SetMenuSizes(int s)
{
    // The order inside each list matters: index 0 is without the cursor, index 1 with it. The icon
    // still holds a picture of the old size, so the current index is applied again afterwards.
    fRedList = {TrayIcon(s, true, false), TrayIcon(s, true, true)};
    fImageList = {TrayIcon(s, false, false), TrayIcon(s, false, true)};
    SetImageIndex(fIndex);
}

void TTrayImages::UseList(List list)
{
    // The index is kept, so a switch between normal and red does not disturb the blinking.
    fShown = list;
    SetImageIndex(fIndex);
}

void TTrayImages::SetImageIndex(int index)
{
    const QList<QIcon> &shown = Shown();
    // Before SetMenuSizes has run there is nothing to show, and the index stays as it was. UseList
    // may therefore be called earlier: it only records the choice.
    if (shown.isEmpty()) {
        return;
    }
    // An index outside the list, such as -1 or 2 with two pictures, falls back to 0.
    fIndex = index >= 0 && index < shown.size() ? index : 0;
    fIcon->setIcon(shown.at(fIndex));
}

void TTrayImages::SetAnimate(bool on)
{
    // Starting a running timer begins its interval anew. Stopping leaves the picture shown last,
    // with or without the cursor.
    if (on) {
        fTimer->start();
    } else {
        fTimer->stop();
    }
}

bool TTrayImages::Animate() const
{
    return fTimer->isActive();
}

void TTrayImages::Step()
{
    const qsizetype count = Shown().size();
    // With two pictures the index runs 0, 1, 0. The check also keeps the modulo from dividing by
    // zero while the lists are empty.
    if (count > 0) {
        SetImageIndex(int((fIndex + 1) % count));
    }
}

const QList<QIcon> &TTrayImages::Shown() const
{
    return fShown == List::Red ? fRedList : fImageList;
}

TTrayImages &TrayImages()
{
    auto *images = Core->TrayIcon->findChild<TTrayImages *>(QString(), Qt::FindDirectChildrenOnly);
    return images != nullptr ? *images : *new TTrayImages(Core->TrayIcon);
}

void UpdateTrayIcon()
{
    if (!(*App)["settings"]["menu"]["show_tray_icon"].Val().ToBool()) {
        return;
    }
    TTrayImages &images = TrayImages();
    images.SetMenuSizes(IconSizeFor(SmallIconWidth()));
    Tray::Register(Core);
    QSystemTrayIcon *icon = Core->TrayIcon;
    // Core is the context object, so the connection ends with it. A second call would add a second
    // handler and run FrontCommand twice per click, so this belongs to start-up only.
    QObject::connect(icon, &QSystemTrayIcon::activated, Core, [](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && Core != nullptr) {
            Core->FrontCommand();
        }
    });
    Core->RebuildMenu();
    // A right click opens nothing until start-up or the supervisor attaches a menu again.
    Core->Offer(nullptr);
    images.SetAnimate(true);
    icon->show();
}

} // namespace Tarn

namespace Tarn::TrayCommands {

namespace {

// The item of the submenu that holds item; nullptr for an item that sits in no menu.
const QAction *Parent(const QAction *item)
{
    // An item's menu is found among the objects it was added to, and that menu's own action is the
    // item that opens it. Applied twice this climbs two levels, and a null item gives null, so
    // callers can chain it unchecked.
    if (item == nullptr) {
        return nullptr;
    }
    for (QObject *holder : item->associatedObjects()) {
        if (auto *menu = qobject_cast<QMenu *>(holder)) {
            return menu->menuAction();
        }
    }
    return nullptr;
}

QString Caption(const QAction *item)
{
    return item == nullptr ? QString() : Trim(Menu::Caption(item));
}

QString Tag(const QAction *item)
{
    return QString::number(item == nullptr ? 0 : Menu::Tag(item));
}

QString Join(std::initializer_list<QString> parts)
{
    return QStringList(parts).join(u'/');
}

} // namespace

QString CommandText(Kind kind, const QAction *item)
{
    // A missing level gives an empty caption or the tag 0, so the number of parts stays fixed for
    // each kind: tag 5 in no submenu gives "ModuleCommand//5". Item 3 in the submenu "shop" with
    // tag 7 gives "DomainCommand/shop/7/3".
    const QAction *parent = Parent(item);
    const QAction *grandParent = Parent(parent);
    switch (kind) {
    case Kind::OffAllModules:
        return "OffAllModules";
    case Kind::MenuCommand:
        return Join({"MenuCommand", Tag(item)});
    case Kind::ModuleCommand:
        return Join({"ModuleCommand", Caption(parent), Tag(item)});
    case Kind::AddonCommand:
        return Join({"AddonCommand", Caption(parent), Tag(item)});
    case Kind::DomainCommand:
        return Join({"DomainCommand", Caption(parent), Tag(parent), Tag(item)});
    case Kind::DomainOnCommand:
        return Join({"DomainOnCommand", Caption(parent), Tag(parent)});
    case Kind::DomainOffCommand:
        return Join({"DomainOffCommand", Caption(parent), Tag(parent)});
    case Kind::OnProjectModules:
        return Join({"OnProjectModules", Caption(parent), Tag(parent)});
    case Kind::AliasCommand:
        return Join({"AliasCommand", Caption(item), Tag(grandParent), Tag(item)});
    case Kind::ChangePHP:
        return Join({"ChangePHP", Tag(grandParent), Caption(item)});
    case Kind::ChangeNode:
        return Join({"ChangeNode", Tag(grandParent), Caption(item)});
    case Kind::ChangeWebServ:
        return Join({"ChangeWebServ", Tag(grandParent), Caption(item)});
    case Kind::ChangeProfile:
        return Join({"ChangeProfile", Caption(grandParent), Caption(item)});
    }
    return {};
}

void Queue(Kind kind, const QAction *item)
{
    if (!Started) {
        return;
    }
    const QString command = CommandText(kind, item);
    // The guard is named after the part before the first slash, for example "ChangePHP" for
    // "ChangePHP/7/8.1".
    RunGuarded(command.section(u'/', 0, 0), [&] { API::CMDAdd({.api = command}); });
}

} // namespace Tarn::TrayCommands
