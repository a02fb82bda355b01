/*
 * Measures and paints menu entries with PopupMeasureItem and PopupMenuDrawItem through a proxy
 * style, and leaves other elements to the base style. One style object, made on first use and
 * owned by the application, is shared by the menus that ApplyDrawing switches over. Whether a menu
 * is switched over is not stored anywhere: HasOwnerDrawing compares the menu's style with that
 * shared object.
 */
#include "menu/menustyle.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "menu/menudraw.h"
#include "menu/menuitems.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <exception>

namespace Tarn::Menu {

namespace {

class TMenuStyle : public QProxyStyle
{
public:
    // The caption alone decides the size of an entry; the size passed in counts only when the base
    // style takes over.
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (type != CT_MenuItem || item == nullptr) {
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        }
        try {
            // The entry's text doubles each "&" so that it shows as itself.
            return PopupMeasureItem(
                item->menuItemType == QStyleOptionMenuItem::Separator
                    ? QStringLiteral("-")
                    : QString(item->text).replace(QStringLiteral("&&"), QStringLiteral("&")));
        } catch (const std::exception &) {
            // Qt calls a style from its event handling, which exceptions must not cross, so a
            // failed measurement ends in the base style's answer.
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        }
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        const auto *menu = qobject_cast<const QMenu *>(widget);
        if (element != CE_MenuItem || item == nullptr || menu == nullptr) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        try {
            PopupMenuDrawItem(*painter, item->rect, LookOf(*item, menu), item->state.testFlag(State_Selected),
                              item->palette);
            // Painted after the entry, so that the arrow lies on top of its background.
            if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
                DrawSubmenuArrow(*item, painter, widget);
            }
        } catch (const std::exception &) {
            QProxyStyle::drawControl(element, option, painter, widget);
        }
    }

private:
    static MenuItemLook LookOf(const QStyleOptionMenuItem &option, const QMenu *menu)
    {
        MenuItemLook look;
        look.Enabled = option.state.testFlag(State_Enabled);
        look.Checked = option.checked;
        if (option.menuItemType == QStyleOptionMenuItem::Separator) {
            look.Caption = QStringLiteral("-");
            return look;
        }
        look.Caption = option.text;
        // The style option does not name its action, so the entry is looked up by the middle of
        // its rectangle. When none is found there, the option's own text stays as the caption and
        // the hint stays empty.
        if (const QAction *action = menu->actionAt(option.rect.center())) {
            look.Caption = ShownCaption(Caption(action));
            look.Hint = Hint(action);
        }
        return look;
    }

    void DrawSubmenuArrow(const QStyleOptionMenuItem &item, QPainter *painter, const QWidget *widget) const
    {
        QStyleOption arrow(item);
        // The arrow is a square of half the entry's height, centred vertically at the right edge:
        // a height of 24 gives a side of 12 that starts 6 below the top.
        const int side = item.rect.height() / 2;
        arrow.rect = QRect(item.rect.right() - side, item.rect.top() + side / 2, side, side);
        arrow.palette.setColor(QPalette::ButtonText, item.palette.color(QPalette::WindowText));
        QProxyStyle::drawPrimitive(PE_IndicatorArrowRight, &arrow, painter, widget);
    }
};

} // namespace

bool OwnerDrawing()
{
    return !(*App)["settings"]["menu"]["native_rendering"].Val().ToBool();
}

QStyle *OwnerDrawStyle()
{
    static QPointer<TMenuStyle> style;
    if (style.isNull()) {
        style = new TMenuStyle;
        // A widget does not own the style it is given, so the application does. When it frees the
        // style, the QPointer turns null instead of dangling.
        style->setParent(qApp);
    }
    return style;
}

void ApplyDrawing(QMenu *menu, bool ownerDrawn)
{
    if (ownerDrawn != HasOwnerDrawing(menu)) {
        menu->setStyle(ownerDrawn ? OwnerDrawStyle() : nullptr);
    }
}

bool HasOwnerDrawing(const QMenu *menu)
{
    // style() also returns a style the menu merely falls back to; the attribute tells that one was
    // set on the menu itself.
    return menu->testAttribute(Qt::WA_SetStyle) && menu->style() == OwnerDrawStyle();
}

} // namespace Tarn::Menu
