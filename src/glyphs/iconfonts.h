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

// Registers the Solid, Brands and Regular fonts, in this order.
IconFontHandles RegisterIconFonts();

// The handles of the fonts that IconFont registered, taken once (shutdown); NoFont handles when it
// registered none.
IconFontHandles TakeIconFonts();

// Removes Font1, Font2 and Font3 in this order and resets each to NoFont (shutdown); fonts that were
// never registered are skipped, so a shutdown after a partial start-up is safe.
void RemoveIconFonts(IconFontHandles &handles);

// The registered face at that pixel size. The first call registers the three fonts, and the font
// system's first scan of the system's fonts comes with it: a run that draws no glyph does without
// both. Main thread.
QFont IconFont(IconFace face, int pixelSize);

} // namespace Tarn::Glyphs
