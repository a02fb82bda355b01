#pragma once

// The program's own drawing of menu entries, as a style that menus are given: it measures and paints
// every entry with the routines of menudraw.h and leaves everything else to the application's style.

class QMenu;
class QStyle;

namespace Tarn::Menu {

// Whether entries get the program's own drawing: settings.menu.native_rendering off. Main thread.
bool OwnerDrawing();

// The style that draws entries the program's way; one for the process.
QStyle *OwnerDrawStyle();

// Gives menu the program's drawing, or gives it back to the application's style.
void ApplyDrawing(QMenu *menu, bool ownerDrawn);
// Whether menu has the program's drawing.
bool HasOwnerDrawing(const QMenu *menu);

} // namespace Tarn::Menu
