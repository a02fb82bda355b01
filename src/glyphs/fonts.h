#pragma once

// The icon glyph table `Fonts`: filled with icon name to a one-character text, brand icons under the
// child "BrandVars", and looked up for the character of an icon and the face that draws it.

#include <QString>

namespace Tarn::AssocArrays {

class TAssoc;

} // namespace Tarn::AssocArrays

namespace Tarn::Glyphs {

// Name of the child of `Fonts` that holds the brand icons.
inline constexpr char BrandVars[] = "BrandVars";

// Writes every icon name and alias into `Fonts`, which must hold an empty non-strict tree. Start-up
// calls it once, right after creating `Fonts`.
void InitFonts();

// The face that draws an icon: root icons in Solid (the default) or Regular, brand icons in Brands.
enum class IconFace { Solid, Regular, Brands };

// Turning an icon name into its character and the face that draws it, as the owner-drawn menus do.

struct IconGlyph
{
    QString glyph; // one character; empty when the table has no such icon: nothing is drawn
    IconFace face = IconFace::Solid;
};

// Looks the bare icon name up, root first, then "BrandVars". A root icon is drawn in the Regular face
// when the face marker was present, else in Solid; a brand icon always in Brands. Reads only names that
// the table holds, so looking up never adds a node to the non-strict table.
IconGlyph LookupIcon(AssocArrays::TAssoc &fonts, const QString &name, bool regularMarker);

} // namespace Tarn::Glyphs
