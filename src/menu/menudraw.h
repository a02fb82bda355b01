#pragma once

// The program's own look of a menu entry: an icon-font glyph chosen by the entry's glyph name and
// coloured by its state, the caption, and optionally a divider between the icon column and the text.
// Every position is a multiple of one unit, a fifteenth of the text height, so the menu scales with
// the menu font. Main thread: reads App['settings']['menu'], App['menu_settings'] and Fonts.

#include <QString>

class QIcon;
class QMenu;
class QPainter;
class QPalette;
class QRect;
class QSize;
class QStyle;

namespace Tarn::Menu {

// What the drawing needs of an entry. A caption of "-" makes a separator.
struct MenuItemLook
{
    QString Caption;
    // Glyph name, optionally with the markers "cvnred-", "cvngreen-" and "regular-"; empty for none.
    QString Hint;
    bool Checked = false;
    bool Enabled = true;
};

// The character height of the system's menu font in pixels.
int GetMenuFontHeightPx();

// The size of the entry with that caption.
QSize PopupMeasureItem(const QString &caption);

// Paints the whole of rect. palette gives the colours that belong to the desktop's style: the
// background of entries that are not selected and the menu text.
void PopupMenuDrawItem(QPainter &canvas, const QRect &rect, const MenuItemLook &item, bool selected,
                       const QPalette &palette);

// The entry's glyph in its state colour as a picture, for menus that a desktop shell draws itself;
// none for an entry without a glyph.
QIcon GlyphIcon(const MenuItemLook &item, const QPalette &palette);

// Gives every entry of popMenu and its submenus its glyph icon in its current state, when
// settings.menu.show_icons is on.
void SetGlyphIcons(QMenu *popMenu);

// SetGlyphIcons for a popup just built, once it is about to show or MakePendingGlyphIcons asks for
// them, whichever comes first: a popup that nobody opens needs no pictures. A popup is hooked once and
// serves every build.
void SetGlyphIconsWhenShown(QMenu *popMenu);
// The icons that SetGlyphIconsWhenShown left for later, now: for a menu that a desktop shell shows,
// which need not announce that its top level opens.
void MakePendingGlyphIcons(QMenu *popMenu);

// The program's own drawing of menu entries, as a style that menus are given: it measures and paints
// every entry with the routines above and leaves everything else to the application's style.

// Whether entries get the program's own drawing: settings.menu.native_rendering off. Main thread.
bool OwnerDrawing();

// The style that draws entries the program's way; one for the process.
QStyle *OwnerDrawStyle();

// Gives menu the program's drawing, or gives it back to the application's style.
void ApplyDrawing(QMenu *menu, bool ownerDrawn);
// Whether menu has the program's drawing.
bool HasOwnerDrawing(const QMenu *menu);

} // namespace Tarn::Menu
