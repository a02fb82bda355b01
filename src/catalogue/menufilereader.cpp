/*
 * Passes menu files on to a reader function that start-up code must set before the first existing
 * file is merged.
 */
#include "catalogue/menufilereader.h"

#include <QFileInfo>

namespace Tarn::Init {
namespace {

TMenuFileReader MenuFileReader = nullptr;

} // namespace

void SetMenuFileReader(TMenuFileReader reader)
{
    MenuFileReader = reader;
}

QString MergeMenuFile(const QString &MenuFile)
{
    // Checked before the reader, so a missing file gives "" even when none is set.
    if (!QFileInfo::exists(MenuFile))
        return QString();
    if (!MenuFileReader)
        return QStringLiteral("No menu reader is set, so the menu file \"%1\" cannot be read").arg(MenuFile);
    return MenuFileReader(MenuFile);
}

} // namespace Tarn::Init
