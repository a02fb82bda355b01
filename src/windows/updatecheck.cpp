#include "windows/updatecheck.h"

#include "core/assocarrays.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/meminifile.h"
#include "core/utils_system.h"
#include "platform/system.h"
#include "runtime/lang.h"
#include "windows/bodydecoder.h"
#include "windows/updateform.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

namespace Tarn {

const QString Updater::DefaultUpdateServer = QStringLiteral("https://update.corvane.invalid");

namespace {

constexpr qint64 CheckIntervalMs = 14400000;
constexpr qint64 RenoticeMs = 604800000;
constexpr int MaxRedirects = 15;

bool ProgramRuns()
{
    return RunState == Running && App != nullptr;
}

TAssoc &SystemSettings()
{
    return (*App)["system_settings"];
}

QString Segment(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The server of the settings with the path of this installation's check; every piece that comes from a
// setting is one escaped path segment. Raises EError for a server that is no https address.
QUrl RequestUrl(const QString &programId, const QString &version, const QString &lang)
{
    const QString server = SystemSettings().IsSet("update_server")
                               ? SystemSettings()["update_server"].Val().ToString()
                               : QString();
    QUrl url(server.isEmpty() ? Updater::DefaultUpdateServer : server, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty()) {
        throw EError(QStringLiteral("The update server \"%1\" is no https address").arg(server));
    }
    const Platform::TOsVersion os = Platform::SystemVersion();
    url.setUserInfo(QString());
    url.setQuery(QString());
    url.setFragment(QString());
    const QString osVersion = QStringLiteral("%1.%2.%3").arg(os.Major).arg(os.Minor).arg(os.Build);
    url.setPath(QStringLiteral("/update/") + Segment(programId) + u'/' + osVersion + u'/' + Segment(version) +
                    u'/' + Segment(lang),
                QUrl::StrictMode);
    return url;
}

} // namespace

TUpdateCheck::TUpdateCheck(QObject *parent) : QObject(parent)
{
    fDeadline.setSingleShot(true);
    connect(&fDeadline, &QTimer::timeout, this, [this] {
        AbortFor(QStringLiteral("The update server did not complete its reply within %1 seconds")
                     .arg(fLimits.deadlineMs / 1000.0));
    });
    // No credentials are ever given: a server or proxy that asks for them fails the attempt.
}

TUpdateCheck::~TUpdateCheck()
{
    Abort();
}

void TUpdateCheck::UpdateTimerTimer(QTimer &timer)
{
    if (!ProgramRuns()) {
        return;
    }
    if (Utils::OS_UnixTimeInMs() - SystemSettings()["last_check"].Val().ToInt64() >= CheckIntervalMs) {
        UpdStart(SystemSettings()["program_id"].Val().ToString(), (*App)["const"]["version"].Val().ToString(),
                 (*App)["settings"]["general"]["lang"].Val().ToString());
    }
    if (ProgramRuns() && !timer.isActive()) {
        timer.start();
    }
}

void TUpdateCheck::UpdStart(const QString &programId, const QString &version, const QString &lang)
{
    if (Busy() || !ProgramRuns()) {
        return;
    }
    try {
        fUrl = RequestUrl(programId, version, lang);
    } catch (const EError &error) {
        UpdReportError(QString::fromUtf8(error.what()));
        return;
    }
    Send(false);
}

bool TUpdateCheck::Busy() const
{
    return !fReply.isNull();
}

void TUpdateCheck::Abort()
{
    fDeadline.stop();
    if (QNetworkReply *reply = fReply.data()) {
        fReply.clear();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void TUpdateCheck::TrustAuthoritiesForTesting(const QList<QSslCertificate> &authorities)
{
    fExtraAuthorities = authorities;
}

void TUpdateCheck::SetLimitsForTesting(const TLimits &limits)
{
    fLimits = limits;
}

void TUpdateCheck::Send(bool throughProxy)
{
    fThroughProxy = throughProxy;
    fBody.clear();
    fDecoder.reset();
    fAbortReason.clear();
    // Made for the first check: most runs never check, and the client costs half a megabyte.
    if (IdHTTP1 == nullptr) {
        IdHTTP1 = new QNetworkAccessManager(this);
        IdHTTP1->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    if (throughProxy) {
        Updater::ConfigureIdHTTPToUseSystemProxy(*IdHTTP1, fUrl.host());
    } else {
        IdHTTP1->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }

    QNetworkRequest request(fUrl);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Corvane"));
    request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    // Named here, the encodings are decoded here too (the client would announce and decode more).
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    request.setTransferTimeout(fLimits.inactivityMs);
    if (!fExtraAuthorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(fExtraAuthorities);
        request.setSslConfiguration(tls);
    }

    fReply = IdHTTP1->get(request);
    connect(fReply, &QNetworkReply::readyRead, this, &TUpdateCheck::ReadMore);
    connect(fReply, &QNetworkReply::finished, this, &TUpdateCheck::AttemptEnded);
    fDeadline.start(fLimits.deadlineMs);
}

void TUpdateCheck::ReadMore()
{
    if (fReply.isNull()) {
        return;
    }
    if (!fDecoder) {
        fDecoder = std::make_unique<Updater::TBodyDecoder>(fReply->rawHeader("Content-Encoding"));
    }
    if (!fDecoder->Feed(fReply->readAll(), fBody, fLimits.maxBody)) {
        AbortFor(QStringLiteral("The reply of the update server cannot be decoded"));
    } else if (fBody.size() > fLimits.maxBody) {
        AbortFor(
            QStringLiteral("The reply of the update server is larger than %1 bytes").arg(fLimits.maxBody));
    }
}

void TUpdateCheck::AbortFor(const QString &reason)
{
    if (fReply.isNull()) {
        return;
    }
    fAbortReason = reason;
    fReply->abort();
}

void TUpdateCheck::AttemptEnded()
{
    fDeadline.stop();
    QNetworkReply *reply = fReply.data();
    if (reply == nullptr) {
        return;
    }
    ReadMore();
    // The transfer time-out ends the reply as a cancel would; the report says what happened.
    if (fAbortReason.isEmpty() && reply->error() == QNetworkReply::OperationCanceledError) {
        fAbortReason = QStringLiteral("The update server sent nothing for %1 seconds")
                           .arg(fLimits.inactivityMs / 1000.0);
    }
    if (fAbortReason.isEmpty() && fDecoder && !fDecoder->Complete()) {
        fAbortReason = QStringLiteral("The reply of the update server ends within its compressed body");
    }
    fReply.clear();
    reply->deleteLater();
    if (!ProgramRuns()) {
        return;
    }
    const bool failed = reply->error() != QNetworkReply::NoError || !fAbortReason.isEmpty();
    const QString text = failed ? QString() : QString::fromUtf8(fBody);
    fBody.clear();
    if (text.isEmpty() && !fThroughProxy) {
        Send(true);
        return;
    }
    if (failed) {
        UpdReportError(fAbortReason.isEmpty() ? reply->errorString() : fAbortReason);
        return;
    }
    UpdProcessReply(text);
}

void TUpdateCheck::UpdReportError(const QString &error)
{
    if (!ProgramRuns()) {
        return;
    }
    Log::ErrLog(QString(), QString(), QString(), error,
                GetLocalizedMessage(QStringLiteral("err_check_update"), QStringLiteral("err_check_update")),
                false);
}

void TUpdateCheck::UpdProcessReply(const QString &reply)
{
    if (reply.isEmpty() || !ProgramRuns()) {
        return;
    }
    TAssoc &state = SystemSettings();
    const qint64 checked = Utils::OS_UnixTimeInMs();
    state["last_check"].SetVal(checked);
    try {
        Updater::WriteSystemDat({{"last_check", QString::number(checked)}});
    } catch (const std::exception &) {
        // The check is recorded for this run; the next start may check once more.
    }
    try {
        TAssoc parsed(true);
        parsed.JSONParse(reply);
        if (!parsed.IsSet("text") || !parsed.IsSet("current_version")) {
            return;
        }
        const QString announced = parsed["current_version"].Val().ToString();
        if (announced == (*App)["const"]["version"].Val().ToString() ||
            announced == state["ignore_ver"].Val().ToString()) {
            return;
        }
        if (UpdateForm == nullptr) {
            return;
        }
        UpdateForm->FillNotice(parsed["text"].Val().ToString(), announced);
        const qint64 now = Utils::OS_UnixTimeInMs();
        if (state["last_check_ver"].Val().ToString() == announced &&
            now - state["last_check_time"].Val().ToInt64() < RenoticeMs) {
            return;
        }
        state["last_check_time"].SetVal(now);
        state["last_check_ver"].SetVal(announced);
        try {
            Updater::WriteSystemDat(
                {{"last_check_ver", announced}, {"last_check_time", QString::number(now)}});
        } catch (const std::exception &) {
            // The notice is still due; only the next start may show it again sooner.
        }
        UpdateForm->show();
        UpdateForm->raise();
        UpdateForm->activateWindow();
    } catch (const std::exception &) {
        // A reply the program cannot read announces nothing.
    }
}

} // namespace Tarn

namespace Tarn::Updater {

QString SystemDatPath()
{
    return root_dir + QStringLiteral("/system/system.dat");
}

void WriteSystemDat(std::initializer_list<std::pair<const char *, QString>> values)
{
    TMemIniFile ini(SystemDatPath());
    for (const auto &[key, value] : values) {
        ini.WriteString(QStringLiteral("main"), QString::fromLatin1(key), value);
    }
    ini.UpdateFile();
}

namespace {

constexpr quint16 DefaultProxyPort = 8080;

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
