#include "core/utils_system.h"

#include "core/clock.h"
#include "core/error.h"
#include "platform/process.h"
#include "platform/registry.h"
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
    return have >= wanted;
}

QString OS_GetSysLanguage()
{
    const QLocale::Language language = QLocale::system().language();
    if (language == QLocale::AnyLanguage || language == QLocale::C) {
        return QStringLiteral("English");
    }
    QString name = QLocale::languageToString(language);
    if (name.isEmpty()) {
        return QStringLiteral("English");
    }
    name[0] = name[0].toUpper();
    return name;
}

QString OS_GetTimeZone()
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (!zone.isValid()) {
        return QStringLiteral("Etc/GMT0");
    }
    // Whole hours of the standard offset, cut toward zero; the Etc zones count west as positive.
    const int hours = zone.standardTimeOffset(Clock::NowUtc()) / 3600;
    if (hours == 0) {
        return QStringLiteral("Etc/GMT0");
    }
    return hours > 0 ? QStringLiteral("Etc/GMT-%1").arg(hours) : QStringLiteral("Etc/GMT+%1").arg(-hours);
}

qint64 OS_UnixTimeInMs()
{
    return Clock::NowMs();
}

bool OS_IsWin64()
{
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
    return PsAPI::GetModuleFileNameEx(ProcessID);
}

void Process_Sleep(qint64 mSec, const QString &msg)
{
    if (!msg.isEmpty()) {
        qDebug().noquote() << msg;
    }
    const QDeadlineTimer deadline(mSec, Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        QThread::msleep(10);
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
}

namespace {

using Platform::TRegistryHive;
using Platform::TRegistryValue;

TRegistryHive HiveOf(bool User)
{
    return User ? TRegistryHive::CurrentUser : TRegistryHive::LocalMachine;
}

std::optional<QString> ReadAsText(const QString &Key, const QString &Param, bool User, bool UseDw)
{
    const std::optional<TRegistryValue> value = Platform::Registry().Read(HiveOf(User), Key, Param);
    const TRegistryValue::TKind wanted = UseDw ? TRegistryValue::TKind::Number : TRegistryValue::TKind::Text;
    if (!value || value->Kind != wanted) {
        return std::nullopt;
    }
    return UseDw ? QString::number(value->Number) : value->Text;
}

qint64 IntegerOrZero(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : 0;
}

// "true" or "false" in any case, or a number that is not zero.
bool BooleanOf(const QString &text)
{
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    return ok && number != 0;
}

} // namespace

QString OS_GetRegVar(const QString &Key, const QString &Param, bool User, bool UseDw)
{
    return ReadAsText(Key, Param, User, UseDw).value_or(QString());
}

bool OS_CheckRegVar(const QString &Key, const QString &Param, const QString &Val, bool User, bool UseDw,
                    bool UseBigger)
{
    const std::optional<QString> text = ReadAsText(Key, Param, User, UseDw);
    if (!text) {
        return false;
    }
    return *text == Val || (UseBigger && IntegerOrZero(*text) > IntegerOrZero(Val));
}

QString OS_WriteRegValue(const QString &Path, bool User, const QString &ValueName, const QString &ValueData,
                         TSettingType SettingType)
{
    Platform::TRegistry &registry = Platform::Registry();
    Platform::TRegistryWrite result;
    if (ValueData.isEmpty()) {
        result = registry.Delete(HiveOf(User), Path, ValueName);
    } else {
        TRegistryValue value;
        switch (SettingType) {
        case stString:
            value = {TRegistryValue::TKind::Text, ValueData, 0};
            break;
        case stInteger:
            // A 32-bit number; text that is none, or does not fit, is 0.
            value = {TRegistryValue::TKind::Number, {}, static_cast<quint32>(ValueData.toInt())};
            break;
        case stBoolean:
            value = {TRegistryValue::TKind::Number, {}, BooleanOf(ValueData) ? 1u : 0u};
            break;
        }
        result = registry.Write(HiveOf(User), Path, ValueName, value);
    }
    if (result.KeyOpened && !result.Error.isEmpty()) {
        throw EError(
            QStringLiteral("Cannot write the value %1 of %2: %3").arg(ValueName, Path, result.Error));
    }
    return {};
}

} // namespace Tarn::Utils

namespace Tarn::PsAPI {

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

} // namespace Tarn::PsAPI

namespace Tarn::IsAdmin {

bool IsUserAnAdmin()
{
    return Platform::IsAdministrator();
}

} // namespace Tarn::IsAdmin
