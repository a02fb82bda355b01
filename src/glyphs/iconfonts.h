#pragma once

// The three icon fonts, embedded as resources and registered for this process only. Their family
// names are shared ("Font Awesome 6 Free" has a Solid and a Regular face), so a face is picked by
// family and style: asking for the full name alone silently gives the Regular face.

#include "glyphs/fonts.h"

#include <QFont>

namespace Tarn::Glyphs {

// Resource ids of the fonts, as start-up names them.
enum IconFontResource : int { SolidFontResource = 1, BrandsFontResource = 2, RegularFontResource = 3 };

// Id that Qt gives a registered font; NoFont when it could not be registered.
inline constexpr int NoFont = -1;

// Ids of the three registered fonts: Font1 Solid, Font2 Brands, Font3 Regular.
struct IconFontHandles
{
    int Font1 = NoFont;
    int Font2 = NoFont;
    int Font3 = NoFont;
};

// Registers the embedded font with that resource id for this process and returns its id, NoFont
// when the font data is refused. An id that names no embedded font raises. Needs the GUI application.
int Font_LoadFromResourceByID(int resourceId);

// Registers the Solid, Brands and Regular fonts, in this order (start-up).
IconFontHandles RegisterIconFonts();

// RegisterIconFonts on a thread of its own, so that start-up goes on while the font system makes its
// first scan of the system's fonts; a font that is not embedded raises here. Main thread, once until
// TakeIconFonts.
void BeginIconFonts();
// The handles of the registration that BeginIconFonts began, once it has ended; NoFont handles when
// none was begun. Main thread.
IconFontHandles TakeIconFonts();

// Removes Font1, Font2 and Font3 in this order and resets each to NoFont (shutdown); fonts that were
// never registered are skipped, so a shutdown after a partial start-up is safe.
void RemoveIconFonts(IconFontHandles &handles);

// The registered face at that pixel size; waits for a registration that BeginIconFonts began.
QFont IconFont(IconFace face, int pixelSize);

} // namespace Tarn::Glyphs
