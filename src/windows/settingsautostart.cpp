/*
 * Keeps one login entry through the registry functions. IsOn and Write share EntryName for the
 * name and QuotedProgram for the value, so after either changes, an entry written earlier no
 * longer counts as on.
 */
#include "windows/settingsautostart.h"

#include "core/assocarrays.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/utils_registry.h"
#include "platform/autostart_linux.h"

#include <QCoreApplication>

namespace Tarn::SettingsAutostart {

namespace {

const QString RunKey = QStringLiteral("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");

QString QuotedProgram()
{
    // The quotes keep a path with spaces together as one program name.
    return u'"' + QCoreApplication::applicationFilePath() + u'"';
}

} // namespace

QString EntryName()
{
    const QString mutex = (*App)["system_settings"]["mutex"].Val().ToString();
    // An empty name or one with "/" would name no file of the autostart folder.
    return Platform::IsValidAutostartName(mutex) ? mutex : QStringLiteral("corvane");
}

bool IsOn()
{
    const QString value = Utils::OS_GetRegVar(RunKey, EntryName(), true, false);
    return value == QuotedProgram() || value == QuotedProgram() + QStringLiteral(" delay");
}

QString Write(bool on)
{
    try {
        Utils::OS_WriteRegValue(RunKey, true, EntryName(),
                                on ? QuotedProgram() + QStringLiteral(" delay") : QString(), Utils::stString);
    } catch (const EError &error) {
        return error.Message();
    }
    return {};
}

} // namespace Tarn::SettingsAutostart
