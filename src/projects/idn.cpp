#include "projects/idn.h"

#include "core/error.h"

#include <QUrl>

namespace Tarn::Init {

QString PunnyCodeToIDN(const QString &host)
{
    const QString decoded = QUrl::fromAce(host.toUtf8(), QUrl::IgnoreIDNWhitelist);
    // fromAce hands back the text unchanged when one of its labels is no valid punycode.
    if (decoded.isEmpty() || decoded.compare(host, Qt::CaseInsensitive) == 0)
        throw EError(QStringLiteral("The host name \"%1\" cannot be decoded").arg(host));
    return decoded;
}

QString IDNToPunnyCode(const QString &host)
{
    const QByteArray encoded = QUrl::toAce(host, QUrl::IgnoreIDNWhitelist);
    if (encoded.isEmpty())
        throw EError(QStringLiteral("The host name \"%1\" cannot be encoded").arg(host));
    return QString::fromLatin1(encoded);
}

} // namespace Tarn::Init
