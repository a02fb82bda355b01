/*
 * Fills the App tree from the two settings files at start. LoadProgramSettings reads the JSON
 * program settings into "settings", renames older keys, writes the file back if a key changed, and
 * insists on the keys that start-up needs. ReadSystemSettings reads an INI file into
 * "system_settings", "menu_settings" and "templates". ApplyProgramSettings then replaces
 * placeholder values and picks the icon colours; it needs both files read before it, because it
 * copies colours that ReadSystemSettings stores. StoreProgramId also comes after that reading,
 * since an id still empty in the tree makes it create a new one.
 */
#include "app/settings.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/meminifile.h"
#include "core/utils_encoding.h"
#include "core/utils_files.h"
#include "core/utils_system.h"
#include "core/utils_text.h"
#include "core/valuesyntax.h"
#include "windows/updatecheck.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <array>
#include <utility>

namespace Tarn::Starter {

namespace {

const QString ReadError = QStringLiteral("Error reading from the program settings file!");
// The UTF-8 byte order mark. LoadSettings cuts it off before parsing, and a rewritten file gets it
// back only if it had one.
const QByteArray Utf8Mark("\xEF\xBB\xBF");

// The settings that start-up itself reads, by section.
constexpr const char *StartupSettings[][2] = {
    {"general", "autostart_delay"}, {"general", "lang"},    {"general", "log_max_filesize"},
    {"menu", "native_rendering"},   {"menu", "icon_theme"}, {"modules", "terminal_codepage"},
    {"modules", "time_zone"},
};

// A reference into the live tree, so changes through it are seen everywhere. App must exist
// already.
TAssoc &Settings()
{
    return (*App)["settings"];
}

// One headline serves for a file that cannot be opened or read, for bad JSON and for a missing
// key; the reason tells them apart.
void ReportSettingsFailure(const QString &reason)
{
    Log::ErrLog(QString(), QString(), ProgramSettingsFile(), reason, ReadError);
}

// A renamed tree goes back to the file; the run goes on with it even when the file cannot be written.
void StoreRenamedSettings(const QString &FileName, bool withMark)
{
    // The whole settings tree is written, not just the renamed keys.
    const QByteArray text = Settings().ToJSON().toUtf8();
    const QString failure = ReplaceFileContents(FileName, withMark ? Utf8Mark + text : text);
    if (!failure.isEmpty()) {
        Log::ErrLog(QString(), QString(), FileName, failure,
                    QStringLiteral("Renamed settings keys could not be saved"), true);
    }
}

// Stops at the first missing key. Only presence is tested: an empty value passes. A new setting
// that start-up reads without asking belongs in StartupSettings.
bool RequireStartupSettings()
{
    TAssoc &settings = Settings();
    for (const auto &[section, key] : StartupSettings) {
        if (!settings.IsSet(section) || !settings[section].IsSet(key)) {
            ReportSettingsFailure(QStringLiteral("The key \"%1.%2\" does not exist!").arg(section, key));
            return false;
        }
    }
    return true;
}

// Expects the key to exist. The keys asked for here are all in StartupSettings, so a successful
// LoadProgramSettings guarantees them.
QString Text(const char *section, const char *key)
{
    return Settings()[section][key].Val().ToString();
}

// Copies the theme's four colours over the default ones: with "Cobalt", icon_cobalt_dir replaces
// icon_default_dir, and so on. Any other theme name leaves the defaults as they were read.
void UseIconTheme()
{
    const QString theme = Text("menu", "icon_theme").toLower();
    if (theme != QStringLiteral("cobalt") && theme != QStringLiteral("dualtone")) {
        return;
    }
    TAssoc &colours = (*App)["menu_settings"];
    for (const char *part : {"black", "dir", "green", "red"}) {
        colours[QStringLiteral("icon_default_%1").arg(part)].SetVal(
            colours[QStringLiteral("icon_%1_%2").arg(theme, part)].Val());
    }
}

// Matches "system" in any letter case and changes the tree only; any other value stays as the user
// set it.
void ReplaceSystemValue(const char *section, const char *key, const QString &systemValue)
{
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
    // readAll() returns whatever it got before a failure, so without this check a truncated text
    // would go to the parser.
    if (file.error() != QFileDevice::NoError) {
        ReportSettingsFailure(file.errorString());
        return false;
    }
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
    // Runs before RequireStartupSettings and all later readers, so these only have to know the new
    // names.
    if (RenameLegacySettingKeys(Settings())) {
        StoreRenamedSettings(FileName, withMark);
    }
    return true;
}

// The menu file is brought up to date first. Its absence or a failure there does not stop
// start-up, while unreadable settings or a missing required key do.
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
    return LoadSettings(ProgramSettingsFile()) && RequireStartupSettings();
}

void ApplyProgramSettings(const QStringList &arguments)
{
    // Seconds: a value of 10 blocks the calling thread for 10,000 ms. It applies only when the
    // first argument is "delay", so the list must come without the program's own path; 0 or less
    // means no wait.
    const qint64 delay = Settings()["general"]["autostart_delay"].Val().ToInt64();
    if (delay > 0 && !arguments.isEmpty() && arguments.front().toLower() == QStringLiteral("delay")) {
        QThread::msleep(static_cast<unsigned long>(delay * 1000));
    }
    UseIconTheme();
    ReplaceSystemValue("general", "lang", (*App)["const"]["sys_lang"].Val().ToString());
    // The console code page of Linux terminals is UTF-8.
    ReplaceSystemValue("modules", "terminal_codepage", QStringLiteral("65001"));
    ReplaceSystemValue("modules", "time_zone", Utils::OS_GetTimeZone());
}

namespace {

// Old name to new name. The old names must be in lower case, because look-ups lower the key first.
// No new name is also an old one, so a converted file is left alone at the next start. Two old
// names lead to http_engine; RenameInSection settles which one wins.
const QHash<QString, QString> &LegacySettingKeys()
{
    static const QHash<QString, QString> keys{
        {QStringLiteral("start_command"), QStringLiteral("app_start_command")},
        {QStringLiteral("project_url"), QStringLiteral("base_url")},
        {QStringLiteral("ip"), QStringLiteral("bind_ip")},
        {QStringLiteral("nginx_engine"), QStringLiteral("http_engine")},
        {QStringLiteral("web_engine"), QStringLiteral("http_engine")},
        {QStringLiteral("category"), QStringLiteral("project_category")},
        {QStringLiteral("enabled"), QStringLiteral("project_enabled")},
        {QStringLiteral("project_dir"), QStringLiteral("project_root")},
        {QStringLiteral("public_dir"), QStringLiteral("web_root")},
        {QStringLiteral("aliases"), QStringLiteral("server_aliases")},
        {QStringLiteral("ssl"), QStringLiteral("tls_enabled")},
        {QStringLiteral("ssl_cert_file"), QStringLiteral("tls_cert_file")},
        {QStringLiteral("ssl_key_file"), QStringLiteral("tls_key_file")},
        {QStringLiteral("backend"), QStringLiteral("backend_enabled")},
    };
    return keys;
}

// A tree cannot rename a key in place: the section's children are rebuilt in their order, each from
// its JSON form, under its new name. Old names match in any letter case; old keys whose new name is
// taken are left out.
bool RenameInSection(TAssoc &section)
{
    const QHash<QString, QString> &legacy = LegacySettingKeys();
    bool renaming = false;
    // Looks before touching anything: without an old key the section is not rebuilt, and the file
    // is not rewritten on its account.
    for (const auto &entry : section.All()) {
        renaming = renaming || legacy.contains(entry.Key.ToString().toLower());
    }
    if (!renaming) {
        return false;
    }
    // Holds the children as text, because Clear() below removes them from the tree.
    QList<std::pair<QString, QString>> children;
    for (const auto &entry : section.All()) {
        children.append({entry.Key.ToString(), entry.Value->ToJSON()});
    }
    // Collected in full before the rebuild, so a new name wins over its old one even when it
    // stands later in the section.
    QSet<QString> present;
    for (const auto &[key, json] : children) {
        present.insert(key);
    }
    section.Clear();
    for (const auto &[key, json] : children) {
        const auto renamed = legacy.constFind(key.toLower());
        QString name = key;
        if (renamed != legacy.cend()) {
            // With both "ip" and "bind_ip" present, "ip" is dropped. With "nginx_engine" and then
            // "web_engine" but no "http_engine", the first becomes "http_engine" and enters the
            // set, so the second is dropped.
            if (present.contains(*renamed)) {
                continue;
            }
            name = *renamed;
            present.insert(name);
        }
        section.Add(name).FromJSON(json);
    }
    // Also true when old keys were only dropped, so that the file loses them too.
    return true;
}

} // namespace

// The braces are part of each search text, so the same word without braces in the menu file is
// left alone.
const Utils::TReplacements &LegacyMenuPlaceholders()
{
    static const Utils::TReplacements placeholders{
        {QStringLiteral("{start_command}"), QStringLiteral("{app_start_command}")},
        {QStringLiteral("{project_url}"), QStringLiteral("{base_url}")},
        {QStringLiteral("{web_engine}"), QStringLiteral("{http_engine}")},
        {QStringLiteral("{project_dir}"), QStringLiteral("{project_root}")},
        {QStringLiteral("{public_dir}"), QStringLiteral("{web_root}")},
    };
    return placeholders;
}

// Covers the top level and the sections directly below it; keys nested deeper keep their names.
bool RenameLegacySettingKeys(TAssoc &settings)
{
    bool changed = RenameInSection(settings);
    for (const auto &entry : settings.All()) {
        // The call stands before "|| changed" on purpose: the other way round, the first renamed
        // section would short-circuit the rest, and they would keep their old keys.
        changed = RenameInSection(*entry.Value) || changed;
    }
    return changed;
}

namespace {

const QString Main = QStringLiteral("main");

// Key names the colour both in the INI file and in the tree; Colour is the RRGGBB text used when
// the file has none.
struct ColourDefault
{
    const char *Key;
    const char *Colour;
};

// UseIconTheme builds its key names from theme and part, so a further theme needs all four rows
// here: black, dir, green and red.
constexpr ColourDefault MenuColours[] = {
    {"icon_default_black", "141414"}, {"icon_default_dir", "141414"},    {"icon_default_green", "00AA37"},
    {"icon_default_red", "F93217"},   {"icon_cobalt_black", "1A3151"},   {"icon_cobalt_dir", "1A3151"},
    {"icon_cobalt_green", "00AA37"},  {"icon_cobalt_red", "F93217"},     {"icon_dualtone_black", "008FCF"},
    {"icon_dualtone_dir", "F08100"},  {"icon_dualtone_green", "00AA37"}, {"icon_dualtone_red", "F93217"},
};

void ReadProgramState(const TMemIniFile &ini)
{
    TAssoc &state = (*App)["system_settings"];
    // The two names can differ: program_id in the tree is "id" in the file. A missing entry gives
    // the fallback, which is empty unless stated.
    auto text = [&](const char *appKey, const char *iniKey, const QString &fallback = {}) {
        state[appKey].SetVal(ini.ReadString(Main, QString::fromLatin1(iniKey), fallback));
    };
    text("program_id", "id");
    text("mutex", "mutex");
    state["tasks_timeout"].SetVal(ini.ReadInteger(Main, QStringLiteral("tasks_timeout"), 15));
    state["last_check"].SetVal(ini.ReadInt64(Main, QStringLiteral("last_check"), 0));
    state["last_check_time"].SetVal(ini.ReadInt64(Main, QStringLiteral("last_check_time"), 0));
    text("last_check_ver", "last_check_ver");
    text("min_menu_width", "min_menu_width", QStringLiteral("23"));
    // The default passes through the same conversion as stored text, so a missing entry and a
    // written "on" give the same result.
    state["path_check"].SetVal(
        Utils::IniReadBool(ini.ReadString(Main, QStringLiteral("path_check"), QStringLiteral("on"))));
    text("ignore_ver", "ignore_ver");
    text("start_ip", "start_ip", QStringLiteral("127.0.1.10"));
    // Linux keeps the hosts file's place here instead of in the registry; empty means /etc/hosts.
    text("hosts_file", "hosts_file");
    text("update_server", "update_server", Updater::DefaultUpdateServer);

    TAssoc &colours = (*App)["menu_settings"];
    for (const ColourDefault &colour : MenuColours) {
        const QString stored =
            ini.ReadString(Main, QString::fromLatin1(colour.Key), QString::fromLatin1(colour.Colour));
        // Converted here once, for stored and default colours alike, so UseIconTheme can copy the
        // values as they are.
        colours[colour.Key].SetVal(Utils::Color_RGBToTColor(stored));
    }
}

void ReadTemplateSections(const TMemIniFile &ini)
{
    TAssoc &templates = (*App)["templates"];
    QStringList sections;
    ini.ReadSections(sections);
    for (const QString &section : sections) {
        // A non-empty destination is what makes a section a template; "main" is passed over as
        // long as it has no such entry. A name that the tree already holds keeps its first entry.
        const QString destination = ini.ReadString(section, QStringLiteral("destination"), QString());
        if (destination.isEmpty() || templates.IsSet(section)) {
            continue;
        }
        TAssoc &entry = templates.Add(section);
        entry.Add("comment", ini.ReadString(section, QStringLiteral("comment"), QString()));
        entry.Add("directory_separator",
                  ini.ReadString(section, QStringLiteral("directory_separator"), QStringLiteral("/")));
        // Stored in upper case, so "utf8" and "UTF8" in the file come out the same.
        entry.Add("encoding",
                  ini.ReadString(section, QStringLiteral("encoding"), QStringLiteral("UTF8")).toUpper());
        entry.Add("destination", destination);
        entry.Add("enabled", Utils::IniReadBool(
                                 ini.ReadString(section, QStringLiteral("enabled"), QStringLiteral("on"))));
        entry.Add("source_dir", ini.ReadString(section, QStringLiteral("source_dir"), QString()));
    }
}

} // namespace

QString SystemSettingsFile()
{
    return root_dir + QStringLiteral("/system/system.dat");
}

// Both readers write straight into the tree, so after a failure the values read up to that point
// remain there.
bool ReadSystemSettings()
{
    try {
        const TMemIniFile ini(SystemSettingsFile());
        ReadProgramState(ini);
        ReadTemplateSections(ini);
    } catch (const std::exception &error) {
        Log::DebugLog(QStringLiteral("Error reading from the program settings file: %1: %2")
                          .arg(SystemSettingsFile(), QString::fromUtf8(error.what())));
        return false;
    }
    return true;
}

// Does nothing when an id exists, so it stays the same from run to run. False means that a new one
// could not be saved.
bool StoreProgramId()
{
    TAssoc &id = (*App)["system_settings"]["program_id"];
    if (!id.Val().ToString().isEmpty()) {
        return true;
    }
    const QString programId = NewRandomId();
    try {
        TMemIniFile ini(SystemSettingsFile());
        ini.WriteString(Main, QStringLiteral("id"), programId);
        ini.UpdateFile();
    } catch (const std::exception &error) {
        Log::ErrLog(QString(), QString(), SystemSettingsFile(), QString::fromUtf8(error.what()),
                    QStringLiteral("Error reading from the program settings file!"), false);
        return false;
    }
    // Only after the file has been written: if saving fails, the tree's id stays empty instead of
    // holding one that the next start would not know.
    id.SetVal(programId);
    return true;
}

// Eight 32-bit words from the system's random source make 32 bytes, which become 64 upper-case
// hexadecimal digits.
QString NewRandomId()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), sizeof(words));
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

} // namespace Tarn::Starter
