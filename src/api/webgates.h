#pragma once

// The checks a request passes before the API acts on it: the per-run token, and for the unauthenticated
// JSON lists the origin of the page that asks, so that no other web site can read them.

#include <QString>
#include <QStringList>

namespace Tarn::API {

// The token piece of a lower-cased path against api_hash, ignoring case, in time that does not
// depend on where the two differ.
bool TokenMatches(const QString &piece, const QString &token);

// text with every occurrence of token (any case) written as "***".
QString MaskToken(const QString &text, const QString &token);

// The addresses under which the panel reaches this server: api_domain, api_domain + ".local", api_ip,
// 127.0.0.1, localhost and [::1].
QStringList PanelHosts(const QString &apiDomain, const QString &apiIp);

// A JSON-list request may be answered when its Host names one of the panel's hosts (with or without
// the port) and it has no Origin or the Origin is "http://" + such a host.
bool JsonListAllowed(const QStringList &panelHosts, const QString &port, const QString &host, bool hasOrigin,
                     const QString &origin);

} // namespace Tarn::API
