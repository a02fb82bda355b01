#pragma once

// The check for a new version: every four hours, one HTTPS GET to the update server, first direct and
// then through the proxy of the environment, and a notice when the reply names a version that is
// neither running nor ignored. The request runs asynchronously on the main thread; each step after it
// acts only while the program still runs. The update state it keeps and the proxy it asks through
// are part of it.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <initializer_list>
#include <memory>
#include <utility>

namespace Tarn {

namespace Updater {
class TBodyDecoder;
class TFetch;
// The server of system.dat [main] update_server when the file names none.
extern const QString DefaultUpdateServer;
} // namespace Updater

class TUpdateCheck : public QObject
{
    Q_OBJECT

public:
    struct TLimits
    {
        // Connecting and every wait for more of the reply.
        int inactivityMs = 10000;
        // One attempt as a whole, so a server that drips bytes cannot hold it.
        int deadlineMs = 60000;
        // The reply is aborted past this size.
        qint64 maxBody = 1024 * 1024;
    };

    explicit TUpdateCheck(QObject *parent = nullptr);
    ~TUpdateCheck() override;

    // The update timer's tick: a check when four hours have passed since the last one that got a reply,
    // then the timer armed (its phase kept when it runs). Nothing while the program does not run.
    void UpdateTimerTimer(QTimer &timer);
    // Starts a check for these texts; nothing while one is in flight. Main thread.
    void UpdStart(const QString &programId, const QString &version, const QString &lang);
    bool Busy() const;
    // Shutdown: the request in flight ends here and no step follows it.
    void Abort();

    // Tests only: certificate authorities in PEM trusted beside the system's (verification stays on),
    // and shorter limits.
    void TrustAuthoritiesForTesting(const QList<QByteArray> &authorities);
    void SetLimitsForTesting(const TLimits &limits);

private:
    void Send(bool throughProxy);
    void ReadMore();
    void AbortFor(const QString &reason);
    void AttemptEnded();
    void UpdReportError(const QString &error);
    void UpdProcessReply(const QString &reply);

    QTimer fDeadline;
    TLimits fLimits;
    QList<QByteArray> fExtraAuthorities;
    QUrl fUrl;
    std::unique_ptr<Updater::TFetch> fFetch;
    bool fThroughProxy = false;
    std::unique_ptr<Updater::TBodyDecoder> fDecoder;
    QByteArray fBody;
    QString fAbortReason;
};

} // namespace Tarn

namespace Tarn::Updater {

// The update state in system/system.dat [main]: when a check last got a reply (last_check), when and
// for which version the notice was last shown (last_check_time, last_check_ver), and the version the
// user asked not to hear of (ignore_ver). App['system_settings'] mirrors these keys for the run.

QString SystemDatPath();

// Writes the keys into [main] in one safe rewrite of the file. Raises EError when the file cannot be
// read or written; the file then stays as it was. Main thread.
void WriteSystemDat(std::initializer_list<std::pair<const char *, QString>> values);

} // namespace Tarn::Updater
