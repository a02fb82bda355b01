/*
 * Runs one HTTP GET for the update check and reports its progress through two call backs, one for
 * arrived data and one for the end. The exported function at the bottom creates the fetch, whose
 * constructor settles redirects and proxy and then starts the request at once. The proxy comes
 * from environment variables and is used only when the request asks for it. Destroying the fetch
 * silences the reply first and leaves the freeing of the Qt objects to the event loop, so it may
 * happen inside a call back.
 */
#include "windows/fetch/networkfetch.h"

#include "windows/updatefetch.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>
#include <initializer_list>

namespace Tarn::Updater {
namespace {

constexpr quint16 DefaultProxyPort = 8080;

// A variable that is empty or holds only blanks counts as not set, and the search goes on with the
// next name.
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
        // The lone star is tested before the stripping below, which would leave nothing of it.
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
    // An IPv6 address has colons of its own, so its brackets mark where it ends: "[::1]:3128"
    // gives host "::1" and port "3128".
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
    // A missing port fails the conversion, so it takes the default just as "0", "70000" or "abc"
    // do.
    const bool usable = isNumber && port > 0 && port <= 65535;
    return QNetworkProxy(QNetworkProxy::HttpProxy, host, usable ? quint16(port) : DefaultProxyPort);
}

} // namespace

void ConfigureIdHTTPToUseSystemProxy(QNetworkAccessManager &IdHTTP1, const QString &host)
{
    // Set first, so that the early return below leaves a direct connection whatever proxy the
    // client had before.
    IdHTTP1.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    const QString named = FirstSet({"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"});
    if (named.isEmpty() || BypassesProxy(host)) {
        return;
    }
    IdHTTP1.setProxy(ParseProxy(named));
}

namespace {

class TNetworkFetch final : public TFetch
{
public:
    TNetworkFetch(const TFetchRequest &request, std::function<void()> moreArrived,
                  std::function<void()> ended)
        : fMoreArrived(std::move(moreArrived)), fEnded(std::move(ended))
    {
        // Redirects are followed from http to https but not from https back to http.
        IdHTTP1->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        if (request.throughProxy) {
            ConfigureIdHTTPToUseSystemProxy(*IdHTTP1, request.url.host());
        } else {
            IdHTTP1->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        }
        fReply = IdHTTP1->get(Request(request));
        // The calls back come last: the check may destroy this object from within them.
        QObject::connect(fReply, &QNetworkReply::readyRead, &fReceiver,
                         [callBack = fMoreArrived] { callBack(); });
        // Each lambda holds its own copy of the call back, so the function stays alive while it
        // runs even if it destroys this object and its members.
        QObject::connect(fReply, &QNetworkReply::finished, &fReceiver, [callBack = fEnded] { callBack(); });
    }

    ~TNetworkFetch() override
    {
        // Deleted later: this may run within a signal of the reply.
        if (QNetworkReply *reply = fReply.data()) {
            // The disconnect has to precede the abort, which emits finished and would call back
            // into an owner that is just destroying the fetch.
            QObject::disconnect(reply, nullptr, &fReceiver, nullptr);
            reply->abort();
            reply->deleteLater();
        }
        IdHTTP1->deleteLater();
    }

    QByteArray ContentEncoding() const override { return fReply->rawHeader("Content-Encoding"); }
    QByteArray ReadAll() override { return fReply->readAll(); }
    // Aborting a running reply also emits finished, so the end is reported after a cancel too.
    // Failed is then true as well; Canceled tells the two cases apart.
    void Cancel() override { fReply->abort(); }
    bool Failed() const override { return fReply->error() != QNetworkReply::NoError; }
    bool Canceled() const override { return fReply->error() == QNetworkReply::OperationCanceledError; }
    QString ErrorString() const override { return fReply->errorString(); }

private:
    static QNetworkRequest Request(const TFetchRequest &settings)
    {
        QNetworkRequest request(settings.url);
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Corvane"));
        request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
        // Named here, the encodings are decoded by the check too (the client would announce and decode
        // more).
        request.setRawHeader("Accept-Encoding", "gzip, deflate");
        // Qt 6 allows HTTP/2 unless told otherwise.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        // The request stands alone: no stored cookies or credentials go out, no cookies are kept,
        // and the cache gives no answer.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setMaximumRedirectsAllowed(settings.maxRedirects);
        // The timeout counts time without any transfer, so a slow but steady download goes on.
        request.setTransferTimeout(settings.inactivityMs);
        if (!settings.authorities.isEmpty()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            for (const QByteArray &pem : settings.authorities) {
                // The given authorities join the default ones instead of replacing them; a text
                // without a readable certificate adds none.
                tls.addCaCertificates(QSslCertificate::fromData(pem, QSsl::Pem));
            }
            request.setSslConfiguration(tls);
        }
        return request;
    }

    // Held by a plain pointer because the destructor frees it with deleteLater, never directly.
    QNetworkAccessManager *const IdHTTP1 = new QNetworkAccessManager;
    const std::function<void()> fMoreArrived;
    const std::function<void()> fEnded;
    // Becomes null by itself if the reply is destroyed first, which the destructor checks.
    QPointer<QNetworkReply> fReply;
    // The calls back end with it.
    QObject fReceiver;
};

} // namespace

} // namespace Tarn::Updater

// C linkage and default visibility let the symbol be found in the library by its plain name.
// Nothing here keeps the new object.
extern "C" __attribute__((visibility("default"))) Tarn::Updater::TFetch *
corvane_start_fetch(const Tarn::Updater::TFetchRequest &request, std::function<void()> moreArrived,
                    std::function<void()> ended)
{
    return new Tarn::Updater::TNetworkFetch(request, std::move(moreArrived), std::move(ended));
}
