#pragma once

// Turning an icon name into its character and the face that draws it, as the owner-drawn menus do.

#include "glyphs/iconface.h"

#include <QString>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::Glyphs {

struct IconGlyph
{
    QString glyph; // one character; empty when the table has no such icon: nothing is drawn
    IconFace face = IconFace::Solid;
};

// Looks the bare icon name up, root first, then "BrandVars". A root icon is drawn in the Regular face
// when the face marker was present, else in Solid; a brand icon always in Brands. Reads only names that
// the table holds, so looking up never adds a node to the non-strict table.
IconGlyph LookupIcon(AssocArrays::TAssoc &fonts, const QString &name, bool regularMarker);

// The same for a menu item's icon text: the colour markers "cvnred-" and "cvngreen-" and the face
// marker "regular-" are removed wherever they stand, in any letter case, before the lookup.
IconGlyph LookupIconHint(AssocArrays::TAssoc &fonts, const QString &hint);

} // namespace Tarn::Glyphs
