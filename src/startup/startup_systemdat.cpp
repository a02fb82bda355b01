/*
 * Moves the program state and the template definitions between system.dat and App.
 * ReadSystemSettings opens the file once and passes it to ReadProgramState for [main] and to
 * ReadTemplateSections for the sections with a destination. StoreProgramId runs later and writes
 * to the file only when the loaded id is empty. The nodes filled here must exist first, which
 * CreateDataTree sees to.
 */
#include "startup/startup_systemdat.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/meminifile.h"
#include "core/utils_text.h"
#include "core/valuesyntax.h"
#include "startup/randomid.h"
#include "windows/updatecheck.h"

#include <QStringList>

namespace Tarn::Starter {

namespace {

const QString Main = QStringLiteral("main");

// Pairs a key, used both in [main] and in menu_settings, with the colour taken when the file has
// none.
struct ColourDefault
{
    const char *Key;
    const char *Colour;
};

// Colours are RRGGBB texts, the form in which the file's own values are read, so both go through
// the same conversion. A key added here also belongs in MenuColourKeys of the data tree, which
// creates these nodes beforehand.
constexpr ColourDefault MenuColours[] = {
    {"icon_default_black", "141414"}, {"icon_default_dir", "141414"},    {"icon_default_green", "00AA37"},
    {"icon_default_red", "F93217"},   {"icon_cobalt_black", "1A3151"},   {"icon_cobalt_dir", "1A3151"},
    {"icon_cobalt_green", "00AA37"},  {"icon_cobalt_red", "F93217"},     {"icon_dualtone_black", "008FCF"},
    {"icon_dualtone_dir", "F08100"},  {"icon_dualtone_green", "00AA37"}, {"icon_dualtone_red", "F93217"},
};

void ReadProgramState(const TMemIniFile &ini)
{
    TAssoc &state = (*App)["system_settings"];
    // The two names are passed separately because they can differ: App's program_id is stored as
    // "id". Without a fallback, a missing key gives an empty text.
    auto text = [&](const char *appKey, const char *iniKey, const QString &fallback = {}) {
        state[appKey].SetVal(ini.ReadString(Main, QString::fromLatin1(iniKey), fallback));
    };
    text("program_id", "id");
    text("mutex", "mutex");
    // Numbers fall back on their own: a file without these keys gives a tasks_timeout of 15 and
    // zero for both last_check values.
    state["tasks_timeout"].SetVal(ini.ReadInteger(Main, QStringLiteral("tasks_timeout"), 15));
    state["last_check"].SetVal(ini.ReadInt64(Main, QStringLiteral("last_check"), 0));
    state["last_check_time"].SetVal(ini.ReadInt64(Main, QStringLiteral("last_check_time"), 0));
    text("last_check_ver", "last_check_ver");
    text("min_menu_width", "min_menu_width", QStringLiteral("23"));
    // Stored as text and turned into a boolean here; a missing key is read as "on".
    state["path_check"].SetVal(
        Utils::IniReadBool(ini.ReadString(Main, QStringLiteral("path_check"), QStringLiteral("on"))));
    text("ignore_ver", "ignore_ver");
    text("start_ip", "start_ip", QStringLiteral("127.0.1.10"));
    // Linux keeps the hosts file's place here instead of in the registry; empty means /etc/hosts.
    text("hosts_file", "hosts_file");
    text("update_server", "update_server", Updater::DefaultUpdateServer);

    TAssoc &colours = (*App)["menu_settings"];
    for (const ColourDefault &colour : MenuColours) {
        // The fallback is chosen per key, so a file that sets only icon_default_red keeps the
        // built-in values for the other eleven.
        const QString stored =
            ini.ReadString(Main, QString::fromLatin1(colour.Key), QString::fromLatin1(colour.Colour));
        colours[colour.Key].SetVal(Utils::Color_RGBToTColor(stored));
    }
}

void ReadTemplateSections(const TMemIniFile &ini)
{
    TAssoc &templates = (*App)["templates"];
    QStringList sections;
    ini.ReadSections(sections);
    for (const QString &section : sections) {
        const QString destination = ini.ReadString(section, QStringLiteral("destination"), QString());
        // The destination decides what is a template, so a section without one, as [main] normally
        // is, creates no entry. A name already present in templates keeps its first entry.
        if (destination.isEmpty() || templates.IsSet(section)) {
            continue;
        }
        TAssoc &entry = templates.Add(section);
        entry.Add("comment", ini.ReadString(section, QStringLiteral("comment"), QString()));
        entry.Add("directory_separator",
                  ini.ReadString(section, QStringLiteral("directory_separator"), QStringLiteral("/")));
        // Brought to upper case, so "utf8" and "UTF8" are stored alike.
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

bool ReadSystemSettings()
{
    try {
        const TMemIniFile ini(SystemSettingsFile());
        ReadProgramState(ini);
        ReadTemplateSections(ini);
    } catch (const std::exception &error) {
        // This step runs before OpenGeneralLog, so the report goes to DebugLog instead of the
        // general log.
        Log::DebugLog(QStringLiteral("Error reading from the program settings file: %1: %2")
                          .arg(SystemSettingsFile(), QString::fromUtf8(error.what())));
        return false;
    }
    return true;
}

bool StoreProgramId()
{
    TAssoc &id = (*App)["system_settings"]["program_id"];
    // An id that is already there is never replaced, so later runs leave the file untouched here.
    if (!id.Val().ToString().isEmpty()) {
        return true;
    }
    // Kept in a local until the file has been updated. If writing raises, program_id in App stays
    // empty and does not hold an id that was never stored.
    const QString programId = NewRandomId();
    try {
        // Opened anew, because ReadSystemSettings keeps its ini object only while it reads.
        TMemIniFile ini(SystemSettingsFile());
        ini.WriteString(Main, QStringLiteral("id"), programId);
        ini.UpdateFile();
    } catch (const std::exception &error) {
        Log::ErrLog(QString(), QString(), SystemSettingsFile(), QString::fromUtf8(error.what()),
                    QStringLiteral("Error reading from the program settings file!"), false);
        return false;
    }
    id.SetVal(programId);
    return true;
}

} // namespace Tarn::Starter
