#pragma once

// Values of the system's registry (Platform::TRegistry): on Linux the current user's Run key, whose
// values are the desktop's autostart entries; every other key reads as missing.

#include <QString>

namespace Tarn::Utils {

enum TSettingType { stString, stInteger, stBoolean };

// The value as text: a number value in decimal with UseDw, else a text value unchanged. "" when the
// key or value is missing, cannot be read or has the other type.
QString OS_GetRegVar(const QString &Key, const QString &Param, bool User, bool UseDw);
// True when the value, read as OS_GetRegVar does, equals Val; with UseBigger also when it is a greater
// integer (a text that is no integer counts as 0). False when the value is missing or unreadable.
bool OS_CheckRegVar(const QString &Key, const QString &Param, const QString &Val, bool User, bool UseDw,
                    bool UseBigger);
// Writes ValueData as SettingType, or deletes the value when ValueData is empty; a key that cannot be
// opened or created is left alone. Always returns ""; a refused write raises EError.
QString OS_WriteRegValue(const QString &Path, bool User, const QString &ValueName, const QString &ValueData,
                         TSettingType SettingType);

} // namespace Tarn::Utils
