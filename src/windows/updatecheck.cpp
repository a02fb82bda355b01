/*
 * Asks the update server for news and turns its reply into a notice. A timer tick leads through
 * UpdStart, which fixes the URL, to Send; arriving data goes through ReadMore and the decoder into
 * fBody, and AttemptEnded either sends the same URL again through the proxy, reports the error or
 * passes the text to UpdProcessReply. fFetch owns the running request and doubles as the busy
 * flag, so a null fFetch makes late steps do nothing. App is read only after ProgramRuns has said
 * yes, a test repeated after each wait.
 */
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
#include "windows/updatefetch.h"
#include "windows/updateform.h"

#include <QString>

namespace Tarn {

const QString Updater::DefaultUpdateServer = QStringLiteral("https://update.corvane.invalid");

namespace {

constexpr qint64 CheckIntervalMs = 14400000;
// Seven days: 7 times 86400000.
constexpr qint64 RenoticeMs = 604800000;
constexpr int MaxRedirects = 15;

bool ProgramRuns()
{
    return RunState == Running && App != nullptr;
}

// The reference points into App, so callers must have checked ProgramRuns first.
TAssoc &SystemSettings()
{
    return (*App)["system_settings"];
}

// A slash is escaped too: "a/b" becomes "a%2Fb" and stays one segment.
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
    // A setting that is present but empty also falls back to the default server.
    QUrl url(server.isEmpty() ? Updater::DefaultUpdateServer : server, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty()) {
        throw EError(QStringLiteral("The update server \"%1\" is no https address").arg(server));
    }
    const Platform::TOsVersion os = Platform::SystemVersion();
    // From the setting only the scheme, host and port survive; the path is replaced below as well.
    url.setUserInfo(QString());
    url.setQuery(QString());
    url.setFragment(QString());
    const QString osVersion = QStringLiteral("%1.%2.%3").arg(os.Major).arg(os.Minor).arg(os.Build);
    // Strict mode takes the escapes as they stand, while the default mode would escape the percent
    // sign again and turn "%2F" into "%252F". Program "a/b", system 6.1.0, version 2.1 and
    // language "en" give "/update/a%2Fb/6.1.0/2.1/en".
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
    // The calls back capture this and use fBody and fDecoder, which are declared after fFetch and
    // so would be destroyed before it. Ending the request here comes before any member goes.
    Abort();
}

void TUpdateCheck::UpdateTimerTimer(QTimer &timer)
{
    if (!ProgramRuns()) {
        return;
    }
    // Only a reply with text moves last_check, so after a failed check the next tick tries again.
    if (Utils::OS_UnixTimeInMs() - SystemSettings()["last_check"].Val().ToInt64() >= CheckIntervalMs) {
        UpdStart(SystemSettings()["program_id"].Val().ToString(), (*App)["const"]["version"].Val().ToString(),
                 (*App)["settings"]["general"]["lang"].Val().ToString());
    }
    // Starting an active timer would begin its interval anew, hence the test.
    if (ProgramRuns() && !timer.isActive()) {
        timer.start();
    }
}

void TUpdateCheck::UpdStart(const QString &programId, const QString &version, const QString &lang)
{
    // A second check must not replace fUrl while a request runs, because the proxy attempt sends
    // it again.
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
    return fFetch != nullptr;
}

// Unlike AbortFor, this destroys the request instead of cancelling it, so AttemptEnded is not
// called and neither a report nor a proxy attempt follows.
void TUpdateCheck::Abort()
{
    fDeadline.stop();
    fFetch.reset();
}

void TUpdateCheck::TrustAuthoritiesForTesting(const QList<QByteArray> &authorities)
{
    fExtraAuthorities = authorities;
}

void TUpdateCheck::SetLimitsForTesting(const TLimits &limits)
{
    // The two time limits are read by the next Send, while maxBody already applies to the next
    // ReadMore.
    fLimits = limits;
}

void TUpdateCheck::Send(bool throughProxy)
{
    // Nothing of the direct attempt may leak into the second one: a kept body would be put before
    // the new reply, and a kept abort reason would make it fail.
    fThroughProxy = throughProxy;
    fBody.clear();
    fDecoder.reset();
    fAbortReason.clear();
    QString error;
    fFetch = Updater::StartFetch(
        {.url = fUrl,
         .throughProxy = throughProxy,
         .inactivityMs = fLimits.inactivityMs,
         .maxRedirects = MaxRedirects,
         .authorities = fExtraAuthorities},
        [this] { ReadMore(); }, [this] { AttemptEnded(); }, error);
    // Without the library the proxy attempt could not run either, so the error is reported at
    // once.
    if (fFetch == nullptr) {
        UpdReportError(error);
        return;
    }
    // Each attempt gets its own deadline, so with the default limits a check that uses both may
    // take about two minutes.
    fDeadline.start(fLimits.deadlineMs);
}

void TUpdateCheck::ReadMore()
{
    if (fFetch == nullptr) {
        return;
    }
    // The decoder is made with the first data and not in Send, because the encoding comes with the
    // reply's headers.
    if (!fDecoder) {
        fDecoder = std::make_unique<Updater::TBodyDecoder>(fFetch->ContentEncoding());
    }
    if (!fDecoder->Feed(fFetch->ReadAll(), fBody, fLimits.maxBody)) {
        // A body of exactly maxBody bytes passes; one byte more, 1048577 by default, aborts.
        AbortFor(QStringLiteral("The reply of the update server cannot be decoded"));
    } else if (fBody.size() > fLimits.maxBody) {
        AbortFor(
            QStringLiteral("The reply of the update server is larger than %1 bytes").arg(fLimits.maxBody));
    }
}

void TUpdateCheck::AbortFor(const QString &reason)
{
    if (fFetch == nullptr) {
        return;
    }
    // Set before Cancel, since the end that Cancel brings about leads to AttemptEnded, which reads
    // the reason.
    fAbortReason = reason;
    fFetch->Cancel();
}

void TUpdateCheck::AttemptEnded()
{
    fDeadline.stop();
    if (fFetch == nullptr) {
        return;
    }
    // Fetches what arrived since the last call, so the tail of the body is decoded before the
    // tests below judge it.
    ReadMore();
    // The transfer time-out ends the reply as a cancel would; the report says what happened.
    if (fAbortReason.isEmpty() && fFetch->Canceled()) {
        fAbortReason = QStringLiteral("The update server sent nothing for %1 seconds")
                           .arg(fLimits.inactivityMs / 1000.0);
    }
    if (fAbortReason.isEmpty() && fDecoder && !fDecoder->Complete()) {
        fAbortReason = QStringLiteral("The reply of the update server ends within its compressed body");
    }
    const bool failed = fFetch->Failed() || !fAbortReason.isEmpty();
    const QString error = fAbortReason.isEmpty() ? fFetch->ErrorString() : fAbortReason;
    // The error text is copied out before this line, and the request is released before Send or a
    // report, so Busy is false from here on.
    fFetch.reset();
    if (!ProgramRuns()) {
        return;
    }
    const QString text = failed ? QString() : QString::fromUtf8(fBody);
    fBody.clear();
    // Failure and an empty reply both leave text empty and lead to one more attempt, whose own
    // outcome is the one that counts. Once fThroughProxy is set there is no third.
    if (text.isEmpty() && !fThroughProxy) {
        Send(true);
        return;
    }
    if (failed) {
        UpdReportError(error);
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
    // Recorded before the reply is parsed, so an unreadable reply also counts as a check and the
    // next one waits the full interval.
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
        // Versions are compared as text for equality, not for order: any announced version that
        // differs from both is news, even a lower one.
        if (announced == (*App)["const"]["version"].Val().ToString() ||
            announced == state["ignore_ver"].Val().ToString()) {
            return;
        }
        if (UpdateForm == nullptr) {
            return;
        }
        // Filled before the interval is tested, so a notice still open takes the new text even
        // when it is not raised again.
        UpdateForm->FillNotice(parsed["text"].Val().ToString(), announced);
        const qint64 now = Utils::OS_UnixTimeInMs();
        // The same version stays quiet for seven days: shown on day 0, it is skipped on day 3 and
        // shown again from day 7. A different version is shown at once.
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

} // namespace Tarn::Updater
