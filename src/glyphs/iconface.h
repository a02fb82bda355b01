#pragma once

namespace Tarn::Glyphs {

// The face that draws an icon: root icons in Solid (the default) or Regular, brand icons in Brands.
enum class IconFace { Solid, Regular, Brands };

} // namespace Tarn::Glyphs
