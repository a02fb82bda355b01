#include "api/webgates.h"

#include "core/strutilsex.h"

namespace Tarn::API {

namespace {

bool IsPanelHost(const QStringList &panelHosts, const QString &port, const QString &host)
{
    for (const QString &name : panelHosts) {
        if (host.compare(name, Qt::CaseInsensitive) == 0 ||
            host.compare(name + QLatin1Char(':') + port, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

bool TokenMatches(const QString &piece, const QString &token)
{
    const QByteArray given = piece.toLower().toUtf8();
    const QByteArray wanted = token.toLower().toUtf8();
    unsigned difference = given.size() == wanted.size() ? 0u : 1u;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        const char other = i < given.size() ? given.at(i) : '\0';
        difference |= static_cast<unsigned char>(other ^ wanted.at(i));
    }
    return difference == 0 && !wanted.isEmpty();
}

QString MaskToken(const QString &text, const QString &token)
{
    if (token.isEmpty()) {
        return text;
    }
    return StrUtilsEx::Replace(text, token, QStringLiteral("***"),
                               StrUtilsEx::rfReplaceAll | StrUtilsEx::rfIgnoreCase);
}

QStringList PanelHosts(const QString &apiDomain, const QString &apiIp)
{
    QStringList hosts{QStringLiteral("127.0.0.1"), QStringLiteral("localhost"), QStringLiteral("[::1]")};
    if (!apiDomain.isEmpty()) {
        hosts << apiDomain << apiDomain + QStringLiteral(".local");
    }
    if (!apiIp.isEmpty()) {
        hosts << (apiIp.contains(QLatin1Char(':')) ? QLatin1Char('[') + apiIp + QLatin1Char(']') : apiIp);
    }
    return hosts;
}

bool JsonListAllowed(const QStringList &panelHosts, const QString &port, const QString &host, bool hasOrigin,
                     const QString &origin)
{
    if (!IsPanelHost(panelHosts, port, host)) {
        return false;
    }
    if (!hasOrigin) {
        return true;
    }
    const QString scheme = QStringLiteral("http://");
    return origin.startsWith(scheme, Qt::CaseInsensitive) &&
           IsPanelHost(panelHosts, port, origin.mid(scheme.size()));
}

} // namespace Tarn::API
