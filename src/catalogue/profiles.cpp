/*
 * Turns the settings.ini of one profile into a record in the module's profiles node, and removes
 * that record again when anything fails, so callers find either a complete profile or none.
 * Reading goes in stages that build on each other: raw texts, "auto" values, conversion to numbers
 * and booleans, expansion of commands and folders, then services and the environment. Errors
 * inside these stages travel as exceptions to Initialize, which reports them. The log levels are
 * checked last, against word lists that the reader has filled.
 */
#include "catalogue/profiles.h"

#include "catalogue/addresses.h"
#include "catalogue/descriptors.h"
#include "catalogue/environment.h"
#include "catalogue/placeholders.h"
#include "core/assocarrays.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/meminifile.h"
#include "core/strutilsex.h"
#include "core/utils.h"
#include "core/valuesyntax.h"
#include "runtime/lang.h"

#include <QFileInfo>
#include <cstdlib>

namespace Tarn::Catalogue {
namespace {

const QString Main = QStringLiteral("main");
const QString Slash = QStringLiteral("/");

// Read with the default "", so an absent key and an empty value are alike.
constexpr const char *PlainSettings[] = {"ip",
                                         "clean_directories",
                                         "additional_ssl_hosts",
                                         "ignore_shutdown_all",
                                         "environment_cmd",
                                         "environment_cmd_clear",
                                         "environment_proc",
                                         "log_level_values",
                                         "log_level",
                                         "log_directory",
                                         "port",
                                         "query_log_values",
                                         "query_log_level",
                                         "start_command",
                                         "start_directory",
                                         "ssl_auto_cert",
                                         "shell_command",
                                         "web_ui_url",
                                         "work_directories"};

// Read with the default "auto": an absent key is "auto", an empty value stays empty.
constexpr const char *AutoSettings[] = {"allowed_system_env_vars",
                                        "used_addons_environment",
                                        "log_max_filesize",
                                        "log_write_title",
                                        "max_probation_fails",
                                        "max_shutdown_time",
                                        "silent_mode",
                                        "probation",
                                        "terminal_codepage",
                                        "time_zone"};

// The console code page of the system: every console on Linux speaks UTF-8.
const QString SystemCodePage = QStringLiteral("65001");

bool IsWord(const Variant &value, const char *word)
{
    return value.ToString().compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// The names held by a list setting, in natural order, joined by single blanks.
QString NamesOf(TAssoc &list)
{
    QStringList names;
    for (const Variant &key : list.AscKeys())
        names << key.ToString();
    return names.join(u' ');
}

// The program-wide value that "auto" stands for; the strict tree raises when settings.modules lacks it.
QString ProgramWideValue(const char *key)
{
    TAssoc &modules = (*App)["settings"]["modules"];
    TAssoc &value = modules[key];
    if (qstrcmp(key, "allowed_system_env_vars") == 0 || qstrcmp(key, "used_addons_environment") == 0)
        return NamesOf(value);
    if (qstrcmp(key, "log_max_filesize") == 0)
        return QString::number(value.Val().ToInt64()) + u'M';
    return value.Val().ToString();
}

// Fills a record that must already hang in App under the given module and profile, because the
// expansions name that profile and look up its context there. The record is only referenced and
// has to outlive the reader.
class TProfileReader
{
public:
    TProfileReader(QString module, QString profile, TAssoc &record)
        : M(std::move(module)), P(std::move(profile)), record(record)
    {
    }

    void Read(const TMemIniFile &store)
    {
        record.Add("configs");
        record.Add("services");
        // Every listed key gets a node even when the file lacks it, so later steps can read it
        // without asking. Other keys of [main] are not taken over here.
        for (const char *key : PlainSettings)
            record.Add(key, store.ReadString(Main, QLatin1String(key), QString()));
        // Resolved before the first expansion, because commands and folders further down may
        // contain {ip}.
        if (IsWord(Val("ip"), "auto"))
            Set("ip", AllocatedAddress());
        for (const char *key : AutoSettings) {
            record.Add(key, store.ReadEString(Main, QLatin1String(key), QStringLiteral("auto")));
            if (IsWord(Val(key), "auto"))
                Set(key, ProgramWideValue(key));
        }
        AddWords("query_log_values");
        AddWords("log_level_values");
        if (Text("port").isEmpty())
            Set("port", QStringLiteral("0"));
        // Has to precede Convert, which replaces the text with a boolean; the default then does
        // not depend on how an empty text is converted.
        if (Text("ssl_auto_cert").isEmpty())
            Set("ssl_auto_cert", QStringLiteral("off"));
        Convert();
        Set("shell_command", AsCommand(Text("shell_command")));
        Set("web_ui_url", AsFolder(Text("web_ui_url"))); // a URL expands like a folder: "/" separators
        Set("start_command", AsCommand(Text("start_command")));
        Set("start_directory", AsFolder(Text("start_directory")));
        ReadTemplateSections(store, record["configs"],
                             [this](const QString &path) { return AsFolder(path); });
        ReadServices(store);
        // Runs after the "auto" values are resolved and while environment_proc still holds the
        // text from [main], which becomes the start of the block.
        Prepare_ProfileEnvironment(M, P, store, record);
        AddFolders("clean_directories");
        AddFolders("work_directories");
        // Expanded before it joins the work directories, so both places hold the same final path.
        Set("log_directory", AsFolder(Text("log_directory")));
        if (!Text("log_directory").isEmpty()) {
            TAssoc &work = record["work_directories"];
            // AddFolders numbers its entries from 0 without gaps, so Count() is the next free key:
            // with two folders under 0 and 1, the log directory goes under 2. An empty log
            // directory is not added.
            work.Add(work.Count(), Text("log_directory"));
        }
    }

private:
    Variant Val(const char *key) { return record[key].Val(); }
    QString Text(const char *key) { return record[key].Val().ToString(); }
    void Set(const char *key, const Variant &value) { record[key].SetVal(value); }

    // An empty address would expand {ip} to nothing and let the module's server listen on every
    // interface, so a profile without its address does not load.
    QString AllocatedAddress()
    {
        const QString address = GetOrCreateIPAddress(M);
        if (address.isEmpty())
            throw EError(QStringLiteral("No loopback address could be allocated for the module \"%1\" "
                                        "(system/modules.dat)")
                             .arg(M));
        return address;
    }

    // Adds each word as a key below the setting and leaves the setting's own text as it is.
    // IsAllowedLevel later looks a level up among these keys.
    void AddWords(const char *key)
    {
        TAssoc &list = record[key];
        for (const QString &word : SplitWords(list.Val().ToString()))
            list.Add(word);
    }

    // The text is split first and each word expanded afterwards, so a placeholder whose value
    // contains a blank still yields one folder. With a root of "/my apps", "{root_dir}/a
    // {root_dir}/b" gives two entries, not four.
    void AddFolders(const char *key)
    {
        TAssoc &list = record[key];
        const QStringList words = SplitWords(list.Val().ToString());
        for (qsizetype i = 0; i < words.size(); ++i)
            list.Add(qint64(i), AsFolder(words[i]));
    }

    // Replaces the texts by typed values in the same nodes. It may run only once per record, since
    // it expects the texts as read or resolved from "auto".
    void Convert()
    {
        Set("ignore_shutdown_all", Utils::IniReadBool(Text("ignore_shutdown_all")));
        Set("ssl_auto_cert", Utils::IniReadBool(Text("ssl_auto_cert")));
        if (IsWord(Val("terminal_codepage"), "system"))
            Set("terminal_codepage", SystemCodePage);
        if (IsWord(Val("time_zone"), "system"))
            Set("time_zone", Utils::OS_GetTimeZone());
        // Upper case first, so that "10m" and "10M" are read alike.
        Set("log_max_filesize", qint64(Utils::IniFilterByte(AnsiUpperCase(Text("log_max_filesize")))));
        Set("log_write_title", Utils::IniReadBool(Text("log_write_title")));
        Set("max_probation_fails", DecimalInt32(Text("max_probation_fails")));
        // The sign is dropped and a short time is raised to the minimum, but 0 is kept as a value
        // of its own: 5000 becomes 30000, -45000 becomes 45000 and 0 stays 0. The probation time
        // below also loses its sign but has no minimum.
        qint64 shutdown = std::llabs(Utils::IniFilterTime(AnsiUpperCase(Text("max_shutdown_time"))));
        if (shutdown > 0 && shutdown < 30000)
            shutdown = 30000;
        Set("max_shutdown_time", shutdown);
        Set("probation", qint64(std::llabs(Utils::IniFilterTime(AnsiUpperCase(Text("probation"))))));
        Set("silent_mode", Utils::IniReadBool(Text("silent_mode")));
    }

    // Accepts decimal digits within 32 bits only. An empty text, "0x10" or "2147483648" raises,
    // and the whole profile is then not loaded.
    static qint32 DecimalInt32(const QString &text)
    {
        bool ok = false;
        const qint32 value = text.toInt(&ok, 10);
        if (!ok)
            throw EError(QStringLiteral("'%1' is not a valid integer value").arg(text));
        return value;
    }

    void ReadServices(const TMemIniFile &store)
    {
        QStringList names;
        store.ReadSection(QStringLiteral("services"), names);
        TAssoc &services = record["services"];
        // A name that occurs twice in the section is entered once. A service counts as "on" when
        // the section yields no value for it.
        for (const QString &name : names)
            if (!services.IsSet(name))
                services.Add(name, Utils::IniReadBool(store.ReadString(QStringLiteral("services"), name,
                                                                       QStringLiteral("on"))));
    }

    // Both fill placeholders in the context of this profile and expand %VAR% references. They
    // differ in full_replace: a folder "a\b" becomes "a/b", while a command keeps its backslashes,
    // which may belong to its arguments.
    QString AsFolder(const QString &text) { return Env::Cfg(M, Slash, text, true, true, QString(), P); }
    QString AsCommand(const QString &text) { return Env::Cfg(M, Slash, text, true, false, QString(), P); }

    const QString M;
    const QString P;
    TAssoc &record;
};

// An empty level passes; any other must be one of the words of its list, letter case included.
bool IsAllowedLevel(TAssoc &record, const char *level, const char *values)
{
    const QString value = record[level].Val().ToString();
    return value.isEmpty() || record[values].IsSet(value);
}

} // namespace

void Initialize(TAssoc &Module, const QString &ModuleName, const QString &ProfileName)
{
    TAssoc &profiles = Module["profiles"];
    // The record enters the tree before it is filled, because expansions during reading look the
    // profile up through App.
    TAssoc &record = profiles.Add(ProfileName);
    const QString reportModule = ModuleName + QStringLiteral(" (") + ProfileName + u')';
    const QString file = root_dir + QStringLiteral("/config/") + ModuleName + u'/' + ProfileName +
                         QStringLiteral("/settings.ini");
    // Reports first and removes afterwards, since obj may come from the record. After a call,
    // record refers to a removed node, so each caller returns at once.
    auto fail = [&](const QString &obj, const QString &reason) {
        Log::ErrLog(QString(), reportModule, obj, reason, Lang("err_init_profile"));
        profiles.Remove(ProfileName);
    };

    if (!QFileInfo(file).isFile()) {
        fail(file, Lang("err_failed_file_not_found"));
        return;
    }
    // Covers opening the file as well as reading it, so a bad number, a missing program-wide value
    // or an environment that cannot be built all end in one report and no record.
    try {
        const TMemIniFile store(file);
        TProfileReader(ModuleName, ProfileName, record).Read(store);
    } catch (const std::exception &error) {
        fail(file, QString::fromUtf8(error.what()));
        return;
    }
    // Possible only after Read, which splits the allowed words into keys. The first level that
    // fails ends the load, so one report is written even when both are wrong.
    for (const auto &[level, values, reason] :
         {std::tuple{"log_level", "log_level_values", "err_invalid_ll_val"},
          {"query_log_level", "query_log_values", "err_invalid_rll_val"}}) {
        if (!IsAllowedLevel(record, level, values)) {
            fail(record[level].Val().ToString(), Lang(reason));
            return;
        }
    }
}

} // namespace Tarn::Catalogue
