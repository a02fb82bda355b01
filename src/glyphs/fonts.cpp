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

} // namespace Tarn::Glyphs
