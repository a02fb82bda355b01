#pragma once

// The network client of the update check, built as the library corvane-fetch.so that the program
// loads for its first check.

#include <QString>

class QNetworkAccessManager;

namespace Tarn::Updater {

// The proxy of the update check's second attempt, taken from the environment as desktop programs on
// Linux do: https_proxy, HTTPS_PROXY, http_proxy, HTTP_PROXY (the first that is set), with no_proxy
// (or NO_PROXY) naming the hosts that are reached directly.

// Sets the client's proxy for requests to host: the named proxy, port 8080 when it gives none, without
// the user name and password it may carry (they are never sent). No proxy when none is set, no_proxy
// names the host, or the text names no plain HTTP proxy (another scheme, no host).
void ConfigureIdHTTPToUseSystemProxy(QNetworkAccessManager &IdHTTP1, const QString &host);

} // namespace Tarn::Updater
