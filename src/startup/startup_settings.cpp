/*
 * Loads the program settings into App and adjusts them for this run. LoadProgramSettings renames
 * the menu placeholders, has LoadSettings parse the file and rename older keys, and checks the
 * required keys last. ApplyProgramSettings relies on that check, since it reads those keys. Its
 * replacements stay in memory, because program.dat is written here only by LoadSettings, which
 * runs earlier.
 */
#include "startup/startup_settings.h"

#include "core/assocarrays.h"
#include "core/filereplace.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/utils_encoding.h"
#include "core/utils_system.h"
#include "startup/startup_legacykeys.h"

#include <QFile>
#include <QThread>

namespace Tarn::Starter {

namespace {

const QString ReadError = QStringLiteral("Error reading from the program settings file!");
const QByteArray Utf8Mark("\xEF\xBB\xBF");

// The settings that start-up itself reads, by section.
constexpr const char *StartupSettings[][2] = {
    {"general", "autostart_delay"}, {"general", "lang"},    {"general", "log_max_filesize"},
    {"menu", "native_rendering"},   {"menu", "icon_theme"}, {"modules", "terminal_codepage"},
    {"modules", "time_zone"},
};

// A reference into the tree, so what callers set through it changes App itself; App must exist by
// then.
TAssoc &Settings()
{
    return (*App)["settings"];
}

void ReportSettingsFailure(const QString &reason)
{
    Log::ErrLog(QString(), QString(), ProgramSettingsFile(), reason, ReadError);
}

// A renamed tree goes back to the file; the run goes on with it even when the file cannot be written.
void StoreRenamedSettings(const QString &FileName, bool withMark)
{
    // Written from the tree rather than from the bytes read, so the file gets the renamed keys. It
    // must run before ApplyProgramSettings, or the system's values would be saved in place of the
    // word "system".
    const QByteArray text = Settings().ToJSON().toUtf8();
    const QString failure = ReplaceFileContents(FileName, withMark ? Utf8Mark + text : text);
    if (!failure.isEmpty()) {
        Log::ErrLog(QString(), QString(), FileName, failure,
                    QStringLiteral("Renamed settings keys could not be saved"), true);
    }
}

bool RequireStartupSettings()
{
    TAssoc &settings = Settings();
    for (const auto &[section, key] : StartupSettings) {
        // The section is tested first, so the key is looked up only in a section that exists. A
        // missing time zone is reported as "modules.time_zone", and the check stops at the first
        // gap.
        if (!settings.IsSet(section) || !settings[section].IsSet(key)) {
            ReportSettingsFailure(QStringLiteral("The key \"%1.%2\" does not exist!").arg(section, key));
            return false;
        }
    }
    return true;
}

QString Text(const char *section, const char *key)
{
    return Settings()[section][key].Val().ToString();
}

void UseIconTheme()
{
    const QString theme = Text("menu", "icon_theme").toLower();
    // Any other theme name leaves the icon_default_ colours as they were read from system.dat.
    if (theme != QStringLiteral("cobalt") && theme != QStringLiteral("dualtone")) {
        return;
    }
    TAssoc &colours = (*App)["menu_settings"];
    for (const char *part : {"black", "dir", "green", "red"}) {
        // With "Cobalt" set, icon_cobalt_dir is copied over icon_default_dir, and likewise for the
        // other three parts. The source colours must be loaded already, which ReadSystemSettings
        // does earlier in the sequence.
        colours[QStringLiteral("icon_default_%1").arg(part)].SetVal(
            colours[QStringLiteral("icon_%1_%2").arg(theme, part)].Val());
    }
}

void ReplaceSystemValue(const char *section, const char *key, const QString &systemValue)
{
    // Compared without regard to case, so "System" counts too; any other value is the user's own
    // choice and is kept.
    if (Text(section, key).toLower() == QStringLiteral("system")) {
        Settings()[section][key].SetVal(systemValue);
    }
}

} // namespace

QString ProgramSettingsFile()
{
    return root_dir + QStringLiteral("/system/program.dat");
}

bool LoadSettings(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ReportSettingsFailure(file.errorString());
        return false;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        ReportSettingsFailure(file.errorString());
        return false;
    }
    // Remembered here because the mark is cut off before parsing, and StoreRenamedSettings must
    // know whether to put it back.
    const bool withMark = bytes.startsWith(Utf8Mark);
    if (withMark) {
        bytes.remove(0, Utf8Mark.size());
    }
    try {
        Settings().FromJSON(QString::fromUtf8(bytes));
    } catch (const std::exception &error) {
        ReportSettingsFailure(QString::fromUtf8(error.what()));
        return false;
    }
    if (RenameLegacySettingKeys(Settings())) {
        StoreRenamedSettings(FileName, withMark);
    }
    return true;
}

bool LoadProgramSettings()
{
    const QString menuFile = root_dir + QStringLiteral("/system/menu.dat");
    if (QFile::exists(menuFile)) {
        try {
            Utils::ReplaceWordsInFile(menuFile, LegacyMenuPlaceholders());
        } catch (const std::exception &error) {
            // The menu still reads with its older placeholders; they just do not expand.
            Log::ErrLog(QString(), QString(), menuFile, QString::fromUtf8(error.what()),
                        QStringLiteral("Older menu placeholders could not be renamed"), true);
        }
    }
    // The key check follows the load, so a setting stored under an older name counts once it is
    // renamed. After a failed load the check is skipped, as the failure has been reported already.
    return LoadSettings(ProgramSettingsFile()) && RequireStartupSettings();
}

void ApplyProgramSettings(const QStringList &arguments)
{
    const qint64 delay = Settings()["general"]["autostart_delay"].Val().ToInt64();
    // Both conditions are needed: an autostart_delay of 5 with the first argument "Delay" sleeps
    // 5000 ms, and without that argument start-up goes on at once. A delay of zero or less never
    // waits.
    if (delay > 0 && !arguments.isEmpty() && arguments.front().toLower() == QStringLiteral("delay")) {
        QThread::msleep(static_cast<unsigned long>(delay * 1000));
    }
    UseIconTheme();
    // sys_lang was put into const by CreateDataTree, in lower case.
    ReplaceSystemValue("general", "lang", (*App)["const"]["sys_lang"].Val().ToString());
    // The console code page of Linux terminals is UTF-8.
    ReplaceSystemValue("modules", "terminal_codepage", QStringLiteral("65001"));
    ReplaceSystemValue("modules", "time_zone", Utils::OS_GetTimeZone());
}

} // namespace Tarn::Starter
