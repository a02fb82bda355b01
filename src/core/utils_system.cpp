/*
 * Answers questions about the running system by shaping what Platform, Qt and Clock report into
 * the texts and flags that callers use. The queries keep no state here and ask afresh at each
 * call. A process path passes from OS_GetPathByPID to GetModuleFileNameEx, which asks
 * CheckPSAPILoaded first. Process_Sleep is different: it runs the event loop, so other handlers
 * can run, and change program state, before it returns.
 */
#include "core/utils_system.h"

#include "core/clock.h"
#include "core/strutilsex.h"
#include "platform/process.h"
#include "platform/system.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QLocale>
#include <QStringList>
#include <QSysInfo>
#include <QThread>
#include <QTimeZone>
#include <array>

namespace Tarn::Utils {

bool OS_CheckWinSupport(const QString &Ver)
{
    // Empty parts are kept: "10..1" has three parts and fails at the number check, while "10.0"
    // fails at the count.
    const QStringList parts = Ver.split(QLatin1Char('.'));
    if (parts.size() != 3) {
        return false;
    }
    std::array<int, 3> wanted = {};
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        bool ok = false;
        wanted[i] = parts[static_cast<qsizetype>(i)].toInt(&ok);
        if (!ok) {
            return false;
        }
    }
    const Platform::TOsVersion running = Platform::SystemVersion();
    const std::array<int, 3> have = {running.Major, running.Minor, running.Build};
    // Arrays compare from the first element, and the first difference decides: 10.0.19045 meets
    // 6.3.9600 because 10 exceeds 6, whatever the builds are.
    return have >= wanted;
}

QString OS_GetSysLanguage()
{
    const QLocale::Language language = QLocale::system().language();
    // These two values stand for no real language, so their names must not reach the caller.
    if (language == QLocale::AnyLanguage || language == QLocale::C) {
        return QStringLiteral("English");
    }
    const QString name = QLocale::languageToString(language);
    return name.isEmpty() ? QStringLiteral("English") : StrUtilsEx::AnsiFirstUpperCase(name);
}

QString OS_GetTimeZone()
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (!zone.isValid()) {
        return QStringLiteral("Etc/GMT0");
    }
    // Whole hours of the standard offset, cut toward zero; the Etc zones count west as positive.
    const int hours = zone.standardTimeOffset(Clock::NowUtc()) / 3600;
    // Offsets of less than an hour either way also end here.
    if (hours == 0) {
        return QStringLiteral("Etc/GMT0");
    }
    // The sign is turned round: 19800 seconds (UTC+5:30) gives 5 and "Etc/GMT-5", -12600 gives -3
    // and "Etc/GMT+3".
    return hours > 0 ? QStringLiteral("Etc/GMT-%1").arg(hours) : QStringLiteral("Etc/GMT+%1").arg(-hours);
}

qint64 OS_UnixTimeInMs()
{
    return Clock::NowMs();
}

bool OS_IsWin64()
{
    // Other 64-bit processors, such as arm64, give false.
    return QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64");
}

QString OS_SetPrivileges(const QString &Privilege, bool Enabled)
{
    return Platform::SetPrivilege(Privilege, Enabled);
}

bool OS_CheckService(const QString &Service)
{
    return Platform::IsServiceRunning(Service);
}

QString OS_GetPathByPID(qint64 ProcessID)
{
    return GetModuleFileNameEx(ProcessID);
}

void Process_Sleep(qint64 mSec, const QString &msg)
{
    if (!msg.isEmpty()) {
        qDebug().noquote() << msg;
    }
    const QDeadlineTimer deadline(mSec, Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        // The pause keeps the loop from using a whole core; it and slow event handlers can stretch
        // the wait beyond mSec.
        QThread::msleep(10);
        QCoreApplication::processEvents();
    }
    // With mSec 0 the loop body is skipped, and this call still serves pending events once.
    QCoreApplication::processEvents();
}

// The process-status and administrator queries are plain reads of /proc and the user id on Linux, so
// they join the other system queries.
bool CheckPSAPILoaded()
{
    return Platform::ProcessInfoAvailable();
}

QString GetModuleFileNameEx(qint64 ProcessID)
{
    if (!CheckPSAPILoaded()) {
        return {};
    }
    return Platform::ProcessExecutablePath(ProcessID);
}

bool IsUserAnAdmin()
{
    return Platform::IsAdministrator();
}

} // namespace Tarn::Utils
