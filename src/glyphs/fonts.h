#pragma once

// Filling the icon glyph table `Fonts`: icon name to a one-character text, brand icons under the child
// "BrandVars".

namespace Tarn::Glyphs {

// Name of the child of `Fonts` that holds the brand icons.
inline constexpr char BrandVars[] = "BrandVars";

// Writes every icon name and alias into `Fonts`, which must hold an empty non-strict tree. Start-up
// calls it once, right after creating `Fonts`.
void InitFonts();

} // namespace Tarn::Glyphs
