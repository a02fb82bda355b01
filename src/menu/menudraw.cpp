/*
 * Draws menu entries in two ways that share GlyphOf for the choice of glyph and colour. In menus
 * that have TMenuStyle, Qt calls the style, which measures with PopupMeasureItem and paints with
 * PopupMenuDrawItem. For menus that a desktop shell draws, SetIcons walks the tree and gives the
 * entries outlined pictures from GlyphIcon instead, put off until the menu shows or the pictures
 * are asked for. Settings and colours are read from App at each use, so a repaint follows a
 * changed setting, while finished icons keep their old colours until they are made again.
 */
#include "menu/menudraw.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "glyphs/fonts.h"
#include "glyphs/iconfonts.h"
#include "menu/menuitems.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <cmath>
#include <exception>

namespace Tarn::Menu {

namespace {

// A configured font_size counts only above this limit: 12 keeps the system's height, 13 gives 13
// pixels.
constexpr int SystemFontSizeLimit = 12;
// The sides of the pictures that carry the glyphs for menus a desktop shell draws itself: a shell
// takes 16 pixels, and each side gets an outline of its own.
constexpr int GlyphIconSides[] = {16, 32};
const QColor SelectedBackground(145, 201, 247);
const QColor SelectedDisabledBackground(230, 230, 230);
const QColor Silver(192, 192, 192);
const QColor SelectedDivider(133, 169, 192);

// The text font of the entries and the unit of every position.
struct Metrics
{
    QFont font;
    double unit = 1;

    // Rounds to the nearest pixel: with a unit of 1.2, At(7) is 8.4 and gives 8, At(27) is 32.4
    // and gives 32.
    int At(double units) const { return int(std::lround(units * unit)); }
};

// Asks for the font by class name, since Qt can hold a font for menus that differs from the
// application's general one.
QFont MenuFont()
{
    return QApplication::font("QMenu");
}

// Builds font and unit anew on each call, so measuring and painting agree as long as the settings
// do not change between them.
Metrics MenuMetrics()
{
    Metrics metrics{MenuFont()};
    int height = GetMenuFontHeightPx();
    const int fontSize = (*App)["settings"]["menu"]["font_size"].Val().ToInt();
    if (fontSize > SystemFontSizeLimit) {
        height = fontSize;
    }
    // setPixelSize needs a size above zero; without one the font stays as the system gave it.
    if (height > 0) {
        metrics.font.setPixelSize(height);
    }
    // A text height of 18 pixels gives a unit of 1.2. The height is that of the whole line, not
    // the pixel size set above.
    metrics.unit = QFontMetrics(metrics.font).height() / 15.0;
    return metrics;
}

// A colour of App['menu_settings'], stored as 0x00BBGGRR.
QColor MenuColour(const char *key)
{
    // The lowest byte is red: 0x00F7C991 gives red 0x91 = 145, green 0xC9 = 201 and blue 0xF7 =
    // 247.
    const quint64 value = (*App)["menu_settings"][key].Val().ToUInt64();
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

QColor TextColour(const MenuItemLook &item, const QPalette &palette)
{
    return item.Enabled ? palette.color(QPalette::Active, QPalette::WindowText)
                        : palette.color(QPalette::Disabled, QPalette::WindowText);
}

// y is the top of the text, not its baseline. The painter's font and pen stay changed afterwards,
// so the caller has to save and restore them.
void DrawText(QPainter &canvas, const QFont &font, const QColor &colour, int x, int y, const QString &text)
{
    canvas.setFont(font);
    canvas.setPen(colour);
    const QFontMetrics metrics(font);
    canvas.drawText(QRect(x, y, metrics.horizontalAdvance(text) + 1, metrics.height()),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

// Takes every occurrence of marker out of name; whether there was one.
bool TakeMarker(QString &name, const QString &marker)
{
    if (!name.contains(marker, Qt::CaseInsensitive)) {
        return false;
    }
    name.remove(marker, Qt::CaseInsensitive);
    return true;
}

// An entry's glyph in its state colour: a character of an icon font, or a letter of the text font.
struct TGlyph
{
    QString text; // empty for none
    QFont font;
    QColor colour;
    bool letter = false;
};

// Strips the markers first, because the remaining name is what the colour rules and the table
// lookup compare. textFont must have its size set in pixels: pixelSize() gives -1 for a font sized
// in points.
TGlyph GlyphOf(const MenuItemLook &item, const QPalette &palette, const QFont &textFont)
{
    QString name = item.Hint;
    const bool red = TakeMarker(name, QStringLiteral("cvnred-"));
    const bool green = TakeMarker(name, QStringLiteral("cvngreen-"));
    const bool regular = TakeMarker(name, QStringLiteral("regular-"));

    TGlyph glyph;
    glyph.colour = TextColour(item, palette);
    // A disabled entry skips all of these colours, markers included, and keeps the disabled text
    // colour. Among enabled ones the later assignment wins: a checked "folder" turns green, and
    // with "cvnred-" it turns red.
    if (item.Enabled) {
        glyph.colour = MenuColour("icon_default_black");
        if (name.startsWith(QStringLiteral("folder"), Qt::CaseInsensitive)) {
            glyph.colour = MenuColour("icon_default_dir");
        }
        // A checked "circle-dot" keeps its colour, since the check alone does not turn it green;
        // the marker "cvngreen-" still does.
        if ((item.Checked && name != QStringLiteral("circle-dot") && !red) || green) {
            glyph.colour = MenuColour("icon_default_green");
        }
        if (red) {
            glyph.colour = MenuColour("icon_default_red");
        }
    }
    // Decided before the table is asked, so this name needs no icon font. The comparison minds
    // letter case, unlike the marker removal above.
    if (name == QStringLiteral("nginx")) {
        glyph.text = QStringLiteral("N");
        glyph.font = textFont;
        glyph.letter = true;
        return glyph;
    }
    const Glyphs::IconGlyph found = Glyphs::LookupIcon(*Fonts, name, regular);
    glyph.text = found.glyph;
    // IconFont is called only for a glyph that was found, because its first call registers the
    // fonts.
    if (!found.glyph.isEmpty()) {
        glyph.font = Glyphs::IconFont(found.face, textFont.pixelSize());
    }
    return glyph;
}

// A letter and an icon character have different offsets: the letter sits on the caption's line, 3
// units down, and the icon 5 units down.
void DrawGlyph(QPainter &canvas, const Metrics &metrics, const QRect &rect, const MenuItemLook &item,
               const QPalette &palette)
{
    const TGlyph glyph = GlyphOf(item, palette, metrics.font);
    if (glyph.letter) {
        DrawText(canvas, glyph.font, glyph.colour, rect.left() + metrics.At(8), rect.top() + metrics.At(3),
                 glyph.text);
    } else if (!glyph.text.isEmpty()) {
        DrawText(canvas, glyph.font, glyph.colour, rect.left() + metrics.At(7), rect.top() + metrics.At(5),
                 glyph.text);
    }
}

// An entry's icon depends on its hint and state only. Entries that look alike share one icon, so that a
// menu of many projects holds a few pictures instead of one each.
// The key is the two state flags in front of the hint.
using TIconCache = QHash<QString, QIcon>;

// Works through the submenus that exist at this moment, with one cache for the whole tree. The
// cache holds for one palette only, as the palette is not part of the key.
void SetIcons(QMenu *menu, const QPalette &palette, TIconCache &icons)
{
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator()) {
            const MenuItemLook look{Caption(action), Hint(action), action->isChecked(), action->isEnabled()};
            // A checked, enabled entry with the hint "folder" has the key "11folder". The caption
            // is left out because GlyphOf does not read it.
            const QString key =
                QString(look.Checked ? u'1' : u'0') + QChar(look.Enabled ? u'1' : u'0') + look.Hint;
            // Empty icons are cached too, so a hint without a glyph is looked up once per state.
            auto icon = icons.constFind(key);
            if (icon == icons.constEnd()) {
                icon = icons.insert(key, GlyphIcon(look, palette));
            }
            // Set even when the icon is empty, which clears a picture left from an earlier state.
            action->setIcon(*icon);
        }
        if (action->menu() != nullptr) {
            SetIcons(action->menu(), palette, icons);
        }
    }
}

// The relative luminance of a colour, for the contrast ratio of two colours.
double Luminance(const QColor &colour)
{
    // Undoes the sRGB curve for one component in the range 0 to 1. The weights below add up to 1,
    // so white gives 1 and black 0.
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

// A shell draws the menu in colours of its own, dark or light: the glyph keeps its state colour and
// gets an outline in black or white, whichever stands out from that colour more, so that one of the two
// stands out from any menu.
QPixmap OutlinedGlyph(const TGlyph &glyph, int side)
{
    QPixmap picture(side, side);
    picture.fill(Qt::transparent);
    const QFontMetricsF metrics(glyph.font);
    QPainterPath path;
    // addText places the baseline, so the ascent is added to the top of the centred line.
    path.addText((side - metrics.horizontalAdvance(glyph.text)) / 2,
                 (side - metrics.height()) / 2 + metrics.ascent(), glyph.font, glyph.text);
    const double ink = Luminance(glyph.colour);
    // The contrast ratio is (lighter + 0.05) / (darker + 0.05): against white 1.05 / (ink + 0.05).
    const bool lightOutline = 1.05 / (ink + 0.05) > (ink + 0.05) / 0.05;
    QPainter canvas(&picture);
    canvas.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the contour, so half of its width lies outside: on a side of 16 it is
    // 2 pixels wide and 1 shows. The fill must follow, as it covers the inner half.
    canvas.strokePath(path, QPen(lightOutline ? Qt::white : Qt::black, side / 8.0, Qt::SolidLine,
                                 Qt::RoundCap, Qt::RoundJoin));
    canvas.fillPath(path, glyph.colour);
    // Painting has to end before the pixels are copied.
    canvas.end();
    // A pixmap keeps the paint engine it was painted with, and the engine's buffers, for its life: the
    // icon holds a copy of the pixels alone.
    return picture.copy();
}

} // namespace

// QFontInfo reports the size in pixels of the font really used, also when the font was set in
// points.
int GetMenuFontHeightPx()
{
    return std::abs(QFontInfo(MenuFont()).pixelSize());
}

// Must match the positions in PopupMenuDrawItem: the text starts at 33 units, so a width of 49
// leaves 16 to its right. With a unit of 1 and a text height of 15, an entry is 23 pixels high and
// a separator 7.
QSize PopupMeasureItem(const QString &caption)
{
    const Metrics metrics = MenuMetrics();
    const QFontMetrics text(metrics.font);
    const int height = caption == QStringLiteral("-") ? metrics.At(7) : text.height() + metrics.At(8);
    return {text.horizontalAdvance(caption) + metrics.At(49), height};
}

// Fills the background first and draws the divider last, over both entries and separators, so that
// it runs unbroken from one entry to the next.
void PopupMenuDrawItem(QPainter &canvas, const QRect &rect, const MenuItemLook &item, bool selected,
                       const QPalette &palette)
{
    canvas.save();
    QColor background = item.Enabled ? palette.color(QPalette::Active, QPalette::Button)
                                     : palette.color(QPalette::Disabled, QPalette::Button);
    if (selected) {
        background = item.Enabled ? SelectedBackground : SelectedDisabledBackground;
    }
    canvas.fillRect(rect, background);

    const Metrics metrics = MenuMetrics();
    const int left = rect.left();
    const int top = rect.top();
    TAssoc &settings = (*App)["settings"]["menu"];
    if (item.Caption == QStringLiteral("-")) {
        canvas.setPen(Silver);
        // Starts at 29 units, just right of the divider at 27.
        canvas.drawLine(left + metrics.At(29), top + metrics.At(3), left + rect.width(), top + metrics.At(3));
    } else {
        // With icons on, a hint takes the place of the check mark: the checked state then shows in
        // the glyph's colour. The tick is drawn only for entries without a hint or with icons off.
        if (settings["show_icons"].Val().ToBool() && !item.Hint.isEmpty()) {
            DrawGlyph(canvas, metrics, rect, item, palette);
        } else if (item.Checked) {
            DrawText(canvas, metrics.font,
                     item.Enabled ? MenuColour("icon_default_black") : TextColour(item, palette),
                     left + metrics.At(7), top + metrics.At(3), QString(QChar(0x2713)));
        }
        DrawText(canvas, metrics.font, TextColour(item, palette), left + metrics.At(33), top + metrics.At(3),
                 item.Caption);
    }
    if (settings["show_vertiacal_divider"].Val().ToBool()) {
        canvas.setPen(selected && item.Enabled ? SelectedDivider : Silver);
        const int x = left + metrics.At(27);
        canvas.drawLine(x, rect.top(), x, rect.bottom());
    }
    canvas.restore();
}

// The state is baked into the pixels, so the icon has to be made again when the entry is checked,
// enabled or disabled.
QIcon GlyphIcon(const MenuItemLook &item, const QPalette &palette)
{
    QIcon icon;
    for (const int side : GlyphIconSides) {
        QFont font = MenuFont();
        // Three quarters of the side, 12 of 16 and 24 of 32 pixels, leaves room for the outline.
        font.setPixelSize(side * 3 / 4);
        const TGlyph glyph = GlyphOf(item, palette, font);
        if (glyph.text.isEmpty()) {
            return {};
        }
        icon.addPixmap(OutlinedGlyph(glyph, side));
    }
    return icon;
}

// With show_icons off this does nothing: icons already set stay on the entries.
void SetGlyphIcons(QMenu *popMenu)
{
    if ((*App)["settings"]["menu"]["show_icons"].Val().ToBool()) {
        TIconCache icons;
        SetIcons(popMenu, popMenu->palette(), icons);
    }
}

namespace {

// Both flags live on the menu as dynamic properties and vanish with it. The first is set for each
// build and cleared when the icons are made; the second stays set once the signal is connected.
constexpr char IconsPendingProperty[] = "trayGlyphIconsPending";
constexpr char IconsHookedProperty[] = "trayGlyphIconsHooked";

} // namespace

void SetGlyphIconsWhenShown(QMenu *popMenu)
{
    popMenu->setProperty(IconsPendingProperty, true);
    if (!popMenu->property(IconsHookedProperty).toBool()) {
        // The menu is also the context object, so the connection ends with it and the captured
        // pointer cannot outlive it.
        QObject::connect(popMenu, &QMenu::aboutToShow, popMenu,
                         [popMenu] { MakePendingGlyphIcons(popMenu); });
        popMenu->setProperty(IconsHookedProperty, true);
    }
    // Built again while it is open: it shows no new aboutToShow.
    if (popMenu->isVisible())
        MakePendingGlyphIcons(popMenu);
}

void MakePendingGlyphIcons(QMenu *popMenu)
{
    if (popMenu->property(IconsPendingProperty).toBool()) {
        // Cleared before the work, so a second request for the same build does nothing.
        popMenu->setProperty(IconsPendingProperty, false);
        SetGlyphIcons(popMenu);
    }
}

namespace {

// Takes over the size and painting of menu entries and passes other elements on to QProxyStyle.
// Both overrides catch standard exceptions and fall back to the base drawing, because Qt calls
// them from its own event handling, where an exception must not pass through.
class TMenuStyle : public QProxyStyle
{
public:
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
            // The arrow comes after the entry, since the entry's background fills the whole rect
            // and would cover it.
            PopupMenuDrawItem(*painter, item->rect, LookOf(*item, menu), item->state.testFlag(State_Selected),
                              item->palette);
            if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
                DrawSubmenuArrow(*item, painter, widget);
            }
        } catch (const std::exception &) {
            QProxyStyle::drawControl(element, option, painter, widget);
        }
    }

private:
    // The style option carries no hint, so the action is found by the centre of the entry's rect.
    // Its own caption replaces option.text, which still has each "&" doubled; the text remains
    // only when no action is found there.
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
        if (const QAction *action = menu->actionAt(option.rect.center())) {
            look.Caption = ShownCaption(Caption(action));
            look.Hint = Hint(action);
        }
        return look;
    }

    // The arrow is a square of half the entry's height at the right edge: a height of 23 gives a
    // side of 11, starting 5 pixels below the top. It is given the caption's colour as its button
    // text.
    void DrawSubmenuArrow(const QStyleOptionMenuItem &item, QPainter *painter, const QWidget *widget) const
    {
        QStyleOption arrow(item);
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

// A widget does not own the style it is given, so the application does. The QPointer turns null
// when the application deletes the style, and a later call then makes a new one instead of using a
// dead pointer.
QStyle *OwnerDrawStyle()
{
    static QPointer<TMenuStyle> style;
    if (style.isNull()) {
        style = new TMenuStyle;
        style->setParent(qApp);
    }
    return style;
}

// Sets the style only on a change, which spares the menu a needless restyling. A null style
// returns it to the application's.
void ApplyDrawing(QMenu *menu, bool ownerDrawn)
{
    if (ownerDrawn != HasOwnerDrawing(menu)) {
        menu->setStyle(ownerDrawn ? OwnerDrawStyle() : nullptr);
    }
}

// The attribute is tested first, so a menu without a style of its own does not cause the shared
// style to be created.
bool HasOwnerDrawing(const QMenu *menu)
{
    return menu->testAttribute(Qt::WA_SetStyle) && menu->style() == OwnerDrawStyle();
}

} // namespace Tarn::Menu
