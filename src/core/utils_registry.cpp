/*
 * Turns typed registry values into text and back, so that callers handle only strings. Both
 * reading functions go through ReadAsText, which reports a missing value and one of the wrong kind
 * alike as nothing; OS_GetRegVar makes "" of that and OS_CheckRegVar false. OS_WriteRegValue goes
 * the other way: SettingType picks the stored kind, and an empty text deletes. Nothing is cached
 * here, so each call asks the registry again.
 */
#include "core/utils_registry.h"

#include "core/error.h"
#include "platform/registry.h"

namespace Tarn::Utils {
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
    // Kinds are not converted into each other: a text value "5" read with UseDw gives nothing, and
    // so does a number read without it.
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
    // Equality compares texts, so a stored "07" does not equal "7"; the greater-than test compares
    // integers, so "10" passes against "9", which a text comparison would refuse.
    return *text == Val || (UseBigger && IntegerOrZero(*text) > IntegerOrZero(Val));
}

QString OS_WriteRegValue(const QString &Path, bool User, const QString &ValueName, const QString &ValueData,
                         TSettingType SettingType)
{
    Platform::TRegistry &registry = Platform::Registry();
    Platform::TRegistryWrite result;
    if (ValueData.isEmpty()) {
        // Tested before SettingType, so an empty integer or boolean deletes the value instead of
        // storing 0.
        result = registry.Delete(HiveOf(User), Path, ValueName);
    } else {
        TRegistryValue value;
        switch (SettingType) {
        case stString:
            value = {TRegistryValue::TKind::Text, ValueData, 0};
            break;
        // A negative number wraps in the cast: "-1" is stored as 4294967295.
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
