#include "projects/idn.h"

#include "core/error.h"

#include <QStringList>
#include <QUrl>

namespace Tarn::Init {

namespace {

const QLatin1String AcePrefix("xn--");

// fromAce hands back the whole name unchanged when one of its labels is no valid punycode, so a
// prefixed label that comes back as it went in did not decode.
bool EveryAceLabelDecoded(const QString &host, const QString &decoded)
{
    const QStringList labels = host.split(u'.');
    const QStringList decodedLabels = decoded.split(u'.');
    if (labels.size() != decodedLabels.size())
        return false;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (labels[i].startsWith(AcePrefix, Qt::CaseInsensitive) &&
            labels[i].compare(decodedLabels[i], Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

} // namespace

QString PunnyCodeToIDN(const QString &host)
{
    const QString decoded = QUrl::fromAce(host.toUtf8(), QUrl::IgnoreIDNWhitelist);
    if (decoded.isEmpty() || !EveryAceLabelDecoded(host, decoded))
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

QString ConvertHostName(const QString &name)
{
    try {
        return name.contains(AcePrefix, Qt::CaseInsensitive) ? PunnyCodeToIDN(name) : IDNToPunnyCode(name);
    } catch (const EError &) {
        return QString();
    }
}

} // namespace Tarn::Init
