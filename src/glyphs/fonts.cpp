/*
 * Copies the icon tables into the `Fonts` tree and resolves names against it, so LookupIcon finds
 * the built-in icons only after InitFonts has run.
 */
#include "glyphs/fonts.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "glyphs/icontable.h"

#include <span>

namespace Tarn::Glyphs {

namespace {

void WriteEntries(std::span<const IconEntry> entries, TAssoc &level)
{
    for (const IconEntry &entry : entries)
        level[QString::fromLatin1(entry.name)].SetVal(QString(QChar(entry.glyph)));
}

} // namespace

void InitFonts()
{
    WriteEntries(RootIcons(), *Fonts);
    WriteEntries(BrandIcons(), (*Fonts)[BrandVars]);
}

IconGlyph LookupIcon(TAssoc &fonts, const QString &name, bool regularMarker)
{
    // A root icon hides a brand icon of the same name.
    if (fonts.IsSet(name))
        return {fonts[name].Val().ToString(), regularMarker ? IconFace::Regular : IconFace::Solid};
    // Tested before indexing, which would create the missing child.
    if (fonts.IsSet(BrandVars)) {
        TAssoc &brands = fonts[BrandVars];
        if (brands.IsSet(name))
            return {brands[name].Val().ToString(), IconFace::Brands};
    }
    // The face is still filled in, so callers must test the glyph for emptiness.
    return {QString(), regularMarker ? IconFace::Regular : IconFace::Solid};
}

} // namespace Tarn::Glyphs
