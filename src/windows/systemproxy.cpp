/*
 * Picks the proxy for one host from the environment and sets it on a network access manager.
 * ConfigureIdHTTPToUseSystemProxy starts from a direct connection, lets BypassesProxy test the
 * host against the exclusion list, and only then hands the chosen variable's text to ParseProxy.
 * Text that names no HTTP proxy ends in a direct connection too, without a report to the caller.
 */
#include "windows/systemproxy.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QString>
#include <QStringList>

namespace Tarn::Updater {

namespace {

constexpr quint16 DefaultProxyPort = 8080;

// The order of the names is their precedence. A variable that is empty or holds only spaces counts
// as unset, so the search goes on to the next name.
QString FirstSet(std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (!value.isEmpty()) {
            return value;
        }
    }
    return QString();
}

bool BypassesProxy(const QString &host)
{
    const QString target = host.toLower();
    for (QString entry : FirstSet({"no_proxy", "NO_PROXY"}).split(u',', Qt::SkipEmptyParts)) {
        entry = entry.trimmed().toLower();
        if (entry == u"*") {
            return true;
        }
        while (entry.startsWith(u'*') || entry.startsWith(u'.')) {
            entry.remove(0, 1);
        }
        if (!entry.isEmpty() && (target == entry || target.endsWith(u'.' + entry))) {
            return true;
        }
    }
    return false;
}

// "[http://][user:password@]host[:port][/]" as a proxy; NoProxy for anything else.
QNetworkProxy ParseProxy(QString text)
{
    const qsizetype schemeEnd = text.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        if (text.left(schemeEnd).compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) {
            return QNetworkProxy(QNetworkProxy::NoProxy);
        }
        text.remove(0, schemeEnd + 3);
    }
    text = text.section(u'/', 0, 0);
    // The credentials go here, before anything else reads the text.
    text = text.mid(text.lastIndexOf(u'@') + 1);
    QString host = text;
    QString portText;
    // The brackets keep the colons of an IPv6 address out of the port search: "[::1]:3128" gives
    // the host "::1" and the port text "3128".
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        host = text.mid(1, close - 1);
        portText = close >= 0 && text.mid(close + 1).startsWith(u':') ? text.mid(close + 2) : QString();
    } else if (const qsizetype colon = text.indexOf(u':'); colon >= 0) {
        host = text.left(colon);
        portText = text.mid(colon + 1);
    }
    if (host.isEmpty()) {
        return QNetworkProxy(QNetworkProxy::NoProxy);
    }
    bool isNumber = false;
    const uint port = portText.toUInt(&isNumber);
    // "proxy:3128" gives 3128; a port that is absent, no number, 0 or 70000 gives 8080.
    const bool usable = isNumber && port > 0 && port <= 65535;
    return QNetworkProxy(QNetworkProxy::HttpProxy, host, usable ? quint16(port) : DefaultProxyPort);
}

} // namespace

void ConfigureIdHTTPToUseSystemProxy(QNetworkAccessManager &IdHTTP1, const QString &host)
{
    IdHTTP1.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    const QString named = FirstSet({"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"});
    if (named.isEmpty() || BypassesProxy(host)) {
        return;
    }
    IdHTTP1.setProxy(ParseProxy(named));
}

} // namespace Tarn::Updater
