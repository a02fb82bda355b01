/*
 * Searches the whole name for the prefix, so a single encoded label is enough to choose decoding.
 */
#include "api/idnconvert.h"

#include <QUrl>

namespace Tarn::API {

QString ConvertHostName(const QString &name)
{
    if (name.contains(QLatin1String("xn--"), Qt::CaseInsensitive)) {
        return QUrl::fromAce(name.toLatin1(), QUrl::IgnoreIDNWhitelist);
    }
    return QString::fromLatin1(QUrl::toAce(name, QUrl::IgnoreIDNWhitelist));
}

} // namespace Tarn::API
