#include "core/logger.h"

#include "core/clock.h"
#include "core/error.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <algorithm>

namespace Tarn::Log {

namespace {

// Never destroyed, like the loggers: an HTTP or pool thread may still write an entry while the
// process exits, and its text is masked with this list.
std::mutex &SecretsLock = *new std::mutex;
QStringList &Secrets = *new QStringList;

// The zone of the local time is read again once a minute, or at once when TZ changes: asking the C
// library for the local time makes it look at /etc/localtime again on every call when TZ is unset, a
// good part of the cost of every entry.
constexpr qint64 ZoneRereadMs = 60000;
// Entries a logger that writes behind holds before a writer writes them itself: some thousand lines.
constexpr std::size_t BehindCapacity = 256 * 1024;

// The local time in the zone read last, as a UTC date-time moved by the zone's offset: its fields read
// the local clock, and unlike one with an offset of its own it is made without an allocation. Between
// readings the offset is kept for as long as it holds (until the zone's next transition), so an entry
// converts no time through the zone.
QDateTime LocalNow()
{
    static std::mutex lock;
    static QTimeZone zone;
    static QByteArray zoneVariable;
    static qint64 readAt = 0;
    static qint64 offsetFrom = 0;  // the offset holds from this moment (ms since the epoch) ...
    static qint64 offsetUntil = 0; // ... to just before this one
    static int offset = 0;
    const QDateTime utc = Clock::NowUtc();
    const qint64 ms = utc.toMSecsSinceEpoch();
    const QByteArray variable = qgetenv("TZ");
    std::lock_guard guard(lock);
    if (readAt == 0 || ms - readAt >= ZoneRereadMs || variable != zoneVariable) {
        zone = QTimeZone::systemTimeZone();
        zoneVariable = variable;
        readAt = ms;
        offsetUntil = offsetFrom = ms;
    }
    if (!zone.isValid()) {
        const QDateTime local = Clock::Now();
        return QDateTime(local.date(), local.time(), Qt::UTC);
    }
    if (ms < offsetFrom || ms >= offsetUntil) {
        offset = zone.offsetFromUtc(utc);
        offsetFrom = ms;
        offsetUntil = readAt + ZoneRereadMs;
        const QTimeZone::OffsetData next = zone.nextTransition(utc);
        if (next.atUtc.isValid()) {
            offsetUntil = std::min(offsetUntil, next.atUtc.toMSecsSinceEpoch());
        }
    }
    return QDateTime::fromMSecsSinceEpoch(ms + qint64(offset) * 1000, Qt::UTC);
}

} // namespace

TLogger::TLogger(Writing writing)
    : fPattern(DefaultTimeStampFormat.toString()),
      fFormat(TDateTimeFormat::CompileOrDefault(DefaultTimeStampFormat.toString())),
      fBehind(writing == Writing::Behind ? std::make_unique<TWriteBehind>(BehindCapacity) : nullptr)
{
}

void TLogger::SetTimeStampFormat(const QString &pattern)
{
    std::optional<TDateTimeFormat> compiled = TDateTimeFormat::Compile(pattern);
    std::lock_guard guard(fLock);
    fStampSecond = NoStamp;
    if (compiled) {
        fPattern = pattern;
        fFormat = std::move(*compiled);
    } else {
        fPattern = DefaultTimeStampFormat.toString();
        fFormat = TDateTimeFormat::CompileOrDefault(fPattern);
    }
}

QString TLogger::TimeStampFormatString() const
{
    std::lock_guard guard(fLock);
    return fPattern;
}

QString TLogger::TimeStamp() const
{
    const QDateTime now = LocalNow();
    std::lock_guard guard(fLock);
    return StampLocked(now);
}

QString TLogger::StampLocked(const QDateTime &now) const
{
    const qint64 second = now.toMSecsSinceEpoch() / 1000;
    if (fStampSecond != second || fFormat.ShowsMilliseconds()) {
        fStamp = fFormat.Format(now);
        fStampSecond = second;
    }
    return fStamp;
}

QString TLogger::Open(const QString &fileName, Platform::LockedOpenMode mode)
{
    std::lock_guard guard(fLock);
    if (fBehind) {
        fBehind->Drain();
    }
    if (fFile.IsOpen() && fFile.Path() == fileName) {
        return mode == Platform::LockedOpenMode::Empty ? fFile.Truncate() : QString();
    }
    const QString failure = fFile.Open(fileName, mode);
    FileChanged();
    return failure;
}

void TLogger::Close()
{
    std::lock_guard guard(fLock);
    if (fBehind) {
        fBehind->SetFile(-1); // writes what is on its way first
    }
    fFile.Close();
}

void TLogger::FileChanged()
{
    if (fBehind) {
        fBehind->SetFile(fFile.Descriptor());
    }
}

bool TLogger::IsOpen() const
{
    std::lock_guard guard(fLock);
    return fFile.IsOpen();
}

void TLogger::Write(const QString &text)
{
    const QDateTime now = LocalNow();
    const QString masked = MaskSecrets(text);
    std::lock_guard guard(fLock);
    if (!fFile.IsOpen()) {
        throw EError(QStringLiteral("The log file is not open"));
    }
    const QByteArray entry = (StampLocked(now) + u' ' + masked + QStringLiteral("\r\n")).toUtf8();
    if (fBehind) {
        fBehind->Push(entry.constData(), std::size_t(entry.size()));
        return;
    }
    const QString failure = fFile.Append(entry);
    if (!failure.isEmpty()) {
        throw EError(QStringLiteral("Cannot write to the log file %1: %2").arg(fFile.Path(), failure));
    }
}

void TLogger::WritePending()
{
    if (fBehind) {
        fBehind->WritePending();
    }
}

void AddLogSecret(const QString &secret)
{
    if (secret.isEmpty()) {
        return;
    }
    std::lock_guard guard(SecretsLock);
    if (Secrets.contains(secret)) {
        return;
    }
    // Longest first, so a secret that contains another is masked whole.
    auto at = Secrets.begin();
    while (at != Secrets.end() && at->size() >= secret.size()) {
        ++at;
    }
    Secrets.insert(at, secret);
}

void ClearLogSecrets()
{
    std::lock_guard guard(SecretsLock);
    Secrets.clear();
}

QString MaskSecrets(const QString &text)
{
    std::lock_guard guard(SecretsLock);
    QString masked = text;
    for (const QString &secret : Secrets) {
        masked.replace(secret, QStringLiteral("***"));
    }
    return masked;
}

} // namespace Tarn::Log
