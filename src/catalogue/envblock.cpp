/*
 * Builds a block as one QString with NULs inside it: entries are appended to the text from
 * EnvBlock_Start, and EnvBlock_Finish has to come last.
 */
#include "catalogue/envblock.h"

namespace Tarn::Env {

bool EnvBlock_Append(QString &block, const QString &name, const QString &value)
{
    if (name.isEmpty() || name.contains(u'=') || name.contains(QChar(0)) || value.contains(QChar(0)))
        return false;
    block += name + u'=' + value + QChar(0);
    return true;
}

void EnvBlock_Finish(QString &block)
{
    block += QChar(0);
}

QString EnvBlock_Start(const QString &entries)
{
    if (entries.isEmpty() || entries.endsWith(QChar(0)))
        return entries;
    return entries + QChar(0);
}

} // namespace Tarn::Env
