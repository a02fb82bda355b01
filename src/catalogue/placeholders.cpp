#include "catalogue/placeholders.h"

#include "catalogue/envparts.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/strutilsex.h"
#include "core/utils.h"
#include "core/valuesyntax.h"

#include <QSet>
#include <memory>
#include <optional>

namespace Tarn::Env {
namespace {

// The text being expanded and its upper-cased form. A placeholder is sought in the upper-cased text, as
// the ignore-case replace of the string routines does, but the upper-cased form is kept up to date
// instead of being made again for each of the many placeholders a text does not hold. Which short
// placeholders the text holds comes from one scan for its braces, made again only after a replacement:
// a search of the whole text for each placeholder cost more than all the rest of an expansion.
class TExpansion
{
public:
    explicit TExpansion(const QString &initial) : fText(initial), fUpper(AnsiUpperCase(initial)) {}

    const QString &Text() const { return fText; }
    const QString &Upper() const { return fUpper; }

    // Every occurrence of the placeholder, left to right and not overlapping, ignoring case; an empty
    // value deletes it. Upper-casing keeps positions, so a match in the upper-cased text is one in the
    // text.
    void Replace(QStringView placeholder, const QString &value)
    {
        if (!MayHold(placeholder))
            return;
        const QString sought = AnsiUpperCase(placeholder);
        qsizetype at = fUpper.indexOf(sought);
        if (at < 0)
            return;
        const QString upperValue = AnsiUpperCase(value);
        QString text, upper;
        qsizetype from = 0;
        for (; at >= 0; at = fUpper.indexOf(sought, from)) {
            text.append(QStringView(fText).mid(from, at - from)).append(value);
            upper.append(QStringView(fUpper).mid(from, at - from)).append(upperValue);
            from = at + sought.size();
        }
        fText = text.append(QStringView(fText).mid(from));
        fUpper = upper.append(QStringView(fUpper).mid(from));
        fIndexed = false;
    }

private:
    // Placeholders up to this length are looked up in the index; the families' names are all shorter.
    static constexpr qsizetype IndexedLength = 32;

    // False only when the text surely lacks the placeholder. A "{name}" of ASCII without inner braces
    // starts at a "{" whose next brace is the "}" that ends it; any other is searched for.
    bool MayHold(QStringView placeholder)
    {
        const qsizetype size = placeholder.size();
        if (size < 2 || size > IndexedLength || placeholder.front() != u'{' || placeholder.back() != u'}')
            return true;
        if (!fIndexed)
            Index();
        if (fNames.isEmpty())
            return false;
        char16_t upper[IndexedLength];
        upper[0] = u'{';
        upper[size - 1] = u'}';
        for (qsizetype i = 1; i + 1 < size; ++i) {
            const char16_t c = placeholder[i].unicode();
            if (c == u'{' || c == u'}' || c >= 0x80)
                return true;
            upper[i] = c >= u'a' && c <= u'z' ? char16_t(c - 0x20) : c;
        }
        return fNames.contains(QStringView(upper, size));
    }

    void Index()
    {
        fNames.clear();
        const qsizetype size = fUpper.size();
        for (qsizetype at = fUpper.indexOf(u'{'); at >= 0; at = fUpper.indexOf(u'{', at + 1)) {
            const qsizetype limit = qMin(size, at + IndexedLength);
            for (qsizetype end = at + 1; end < limit; ++end) {
                const QChar c = fUpper[end];
                if (c == u'{')
                    break;
                if (c == u'}') {
                    fNames.insert(QStringView(fUpper).sliced(at, end + 1 - at));
                    break;
                }
            }
        }
        fIndexed = true;
    }

    QString fText;
    QString fUpper;
    QSet<QStringView> fNames; // the short "{...}" of fUpper, as views into it
    bool fIndexed = false;
};

QString Text(TAssoc &node, const char *key)
{
    return node.GetItem(key).Val().ToString();
}

// Booleans of App are stored as Boolean values; a text is read in the settings' switch syntax.
bool IsTrue(TAssoc &node, const char *key)
{
    const Variant value = node.GetItem(key).Val();
    if (value.Type() == varBoolean)
        return value.ToBool();
    return Utils::IniReadBool(value.ToString());
}

// Native paths use "/"; a template may ask for another separator.
QString WithSeparator(const QString &path, const QString &Separator)
{
    if (Separator == QLatin1StringView("/"))
        return path;
    return QString(path).replace(u'/', Separator);
}

void Process_Module_Placeholders(TExpansion &text, const QString &m, const QString &p)
{
    TAssoc &module = (*App)["modules"][m];
    TAssoc &profile = module.GetItem("profiles").GetItem(p);
    auto GetModuleValue = [&](const char *key) { return Text(profile, key); };

    text.Replace(u"{environment}", GetModuleValue("environment_cmd"));
    text.Replace(u"{reset_environment}", GetModuleValue("environment_cmd_clear"));
    text.Replace(u"{port}", GetModuleValue("port"));

    QString ip = GetModuleValue("ip");
    const QString ipSeparator = Text(module, "ip_separator");
    if (ipSeparator == QLatin1String("no"))
        ip = ip.section(u' ', 0, 0);
    else
        ip.replace(u' ', ipSeparator);
    text.Replace(u"{ip}", ip);

    for (const char *key : {"log_level", "query_log_level"}) {
        const QString level = GetModuleValue(key);
        text.Replace(QString(u'{' + QLatin1String(key) + u'}'),
                     level == QLatin1String("empty") ? QString() : level);
    }
    text.Replace(u"{module_name}", m);
    text.Replace(u"{parent_module}", Text(module, "parent_module"));
    text.Replace(u"{profile_name}", p);
    text.Replace(u"{shell_command}", GetModuleValue("shell_command"));
    text.Replace(u"{web_ui_url}", GetModuleValue("web_ui_url"));
    text.Replace(u"{terminal_codepage}", GetModuleValue("terminal_codepage"));
    text.Replace(u"{time_zone}", GetModuleValue("time_zone"));
}

void Process_Addon_Placeholders(TExpansion &text, const QString &a)
{
    TAssoc &addon = (*App)["addons"][a];
    text.Replace(u"{environment}", Text(addon, "environment_cmd"));
    text.Replace(u"{reset_environment}", Text(addon, "environment_cmd_clear"));
    text.Replace(u"{addon_name}", a);
    text.Replace(u"{terminal_codepage}", Text((*App)["settings"]["modules"], "terminal_codepage"));
}

void Process_Domain_Placeholders(TExpansion &text, TAssoc &domain, const QString &d, const QString &alias)
{
    auto value = [&](const char *key) { return Text(domain, key); };
    auto nativePath = [&](const char *key) { return value(key).replace(u'\\', u'/'); };

    text.Replace(u"{base_url}", value("base_url"));
    text.Replace(u"{app_start_command}", value("app_start_command"));
    text.Replace(u"{web_root}", nativePath("web_root"));
    text.Replace(u"{project_root}", nativePath("project_root"));
    text.Replace(u"{backend_ip}", value("backend_ip"));
    text.Replace(u"{backend_port}", value("backend_port"));
    text.Replace(u"{php_engine}", value("php_engine"));
    text.Replace(u"{node_engine}", value("node_engine"));
    text.Replace(u"{http_engine}", value("http_engine"));
    text.Replace(u"{terminal_codepage}", value("terminal_codepage"));
    text.Replace(u"{host}", alias.isEmpty() ? value("webhost") : alias);
    const QString httpPort = value("http_port");
    const QString httpsPort = value("https_port");
    text.Replace(u"{http_port}", httpPort);
    text.Replace(u"{https_port}", httpsPort);
    text.Replace(u"{host_decoded}", alias.isEmpty() ? d : alias);
    const bool tls = IsTrue(domain, "tls_enabled");
    text.Replace(u"{host_scheme}", tls ? QStringLiteral("https") : QStringLiteral("http"));
    QString schemePort;
    if (tls && httpsPort != QLatin1String("443"))
        schemePort = u':' + httpsPort;
    else if (!tls && httpPort != QLatin1String("80"))
        schemePort = u':' + httpPort;
    text.Replace(u"{scheme_port}", schemePort);
    text.Replace(u"{base_dir}", value("base_dir"));
}

void Process_Global_Placeholders(TExpansion &text)
{
    TAssoc &modules = (*App)["settings"]["modules"];
    text.Replace(u"{terminal_codepage}", Text(modules, "terminal_codepage"));
    text.Replace(u"{time_zone}", Text(modules, "time_zone"));
}

QString TerminalAnsiFix(TAssoc &general)
{
    const qint64 fix = general.GetItem("terminal_ansi_fix").Val().ToInt64();
    if (fix != 0)
        return QString::number(fix);
    return Utils::OS_CheckWinSupport(QStringLiteral("10.0.18363")) ? QStringLiteral("2")
                                                                   : QStringLiteral("0");
}

} // namespace

// The values of the placeholders that every expansion replaces, as App holds them now. Reading them
// raises for a key App lacks.
struct TAlwaysValues
{
    QString cmdApiUrl, webApiUrl, webPanelUrl, apiDomain;
    QString modulesList, addonsList, version, rootDrive, rootPath, systemEnvironment;
    QString shortProjectTitle, terminalAnsiFix;

    static TAlwaysValues Read()
    {
        TAssoc &general = (*App)["settings"]["general"];
        TAssoc &constants = (*App)["const"];
        const QString ip = Text(general, "api_ip");
        const QString port = Text(general, "api_port");
        const QString domain = Text(general, "api_domain");
        const QString host = Utils::IsIP6(ip) ? u'[' + ip + u']' : ip;
        const QString panelPort = port == QLatin1String("80") ? QString() : u':' + port;
        TAlwaysValues values;
        values.cmdApiUrl = QStringLiteral("http://") + host + u':' + port + "/api/cmd/" + api_hash;
        values.webApiUrl = QStringLiteral("http://") + domain + u':' + port + "/api/web";
        values.webPanelUrl = QStringLiteral("http://") + domain + panelPort + u'/';
        values.apiDomain = domain;
        values.modulesList = Text((*App)["var"], "modules_list");
        values.addonsList = Text((*App)["var"], "addons_list");
        values.version = Text(constants, "version");
        values.rootDrive = Text(constants, "root_drive");
        values.rootPath = Text(constants, "root_path");
        values.systemEnvironment = App->GetItem("environment_init_cmd").Val().ToString();
        values.shortProjectTitle =
            IsTrue(general, "short_project_title") ? QStringLiteral("yes") : QStringLiteral("no");
        values.terminalAnsiFix = TerminalAnsiFix(general);
        return values;
    }
};

namespace {

// While a THoldAlwaysValues lives, the values the first expansion read.
bool HoldingAlwaysValues = false;
std::optional<TAlwaysValues> HeldAlwaysValues;

// snapshot: values read before, by an expansion off the main thread.
void Process_Always_Placeholders(TExpansion &text, const QString &Separator,
                                 const TAlwaysValues *snapshot = nullptr)
{
    std::optional<TAlwaysValues> fresh;
    std::optional<TAlwaysValues> &held = HoldingAlwaysValues ? HeldAlwaysValues : fresh;
    if (snapshot == nullptr && !held)
        held = TAlwaysValues::Read();
    const TAlwaysValues *values = snapshot != nullptr ? snapshot : &*held;
    text.Replace(u"{cmd_api_url}", values->cmdApiUrl);
    text.Replace(u"{web_api_url}", values->webApiUrl);
    text.Replace(u"{web_panel_url}", values->webPanelUrl);
    text.Replace(u"{api_domain}", values->apiDomain);
    text.Replace(u"{modules_list}", values->modulesList);
    text.Replace(u"{addons_list}", values->addonsList);
    text.Replace(u"{cvn_version}", values->version);
    text.Replace(u"{root_drive}", values->rootDrive);
    text.Replace(u"{root_dir}", WithSeparator(root_dir, Separator));
    text.Replace(u"{root_path}", WithSeparator(values->rootPath, Separator));
    text.Replace(u"{system_environment}", values->systemEnvironment);
    text.Replace(u"{short_project_title}", values->shortProjectTitle);
    text.Replace(u"{terminal_ansi_fix}", values->terminalAnsiFix);
}

QString BatchEscaped(QString value)
{
    value.replace(u'%', QLatin1String("%%"));
    value.replace(u'^', QLatin1String("^^"));
    for (const QChar special : {u'&', u'<', u'>', u'|'})
        value.replace(special, QString(u'^') + special);
    return value;
}

// Upper-cased names of the {lang_...} placeholders that the text holds.
QSet<QString> LanguagePlaceholdersIn(const TExpansion &expansion)
{
    static const QString head = QStringLiteral("{LANG_");
    QSet<QString> names;
    for (qsizetype at = expansion.Upper().indexOf(head); at >= 0;
         at = expansion.Upper().indexOf(head, at + 1)) {
        const qsizetype end = expansion.Upper().indexOf(u'}', at + head.size());
        if (end < 0)
            break;
        names.insert(expansion.Upper().mid(at + head.size(), end - at - head.size()));
    }
    return names;
}

// Replaces the language keys in natural order, like one pass per key would, but visits only the keys
// whose placeholder the text holds: a text of a few kilobytes meets several hundred keys here.
void Process_Language_Placeholders(TExpansion &text, const QString &ext)
{
    if (!text.Upper().contains(QLatin1String("{LANG_")))
        return;
    TAssoc &lang = (*App)["lang"];
    const bool batch = ext.toLower() == QLatin1String(".bat");
    QString logDescr;
    if (batch && lang.Count() > 0)
        logDescr = Text(lang, "show_log_descr_4");

    QSet<QString> present = LanguagePlaceholdersIn(text);
    for (const Variant &key : lang.AscKeys()) {
        if (present.isEmpty())
            return;
        if (batch && present.contains(QStringLiteral("SHOW_LOG_DESCR_4"))) {
            text.Replace(QStringLiteral("{lang_show_log_descr_4}"), logDescr);
            present = LanguagePlaceholdersIn(text);
        }
        const QString name = key.ToString();
        if (!present.contains(AnsiUpperCase(name)) && !name.contains(u'}'))
            continue;
        const QString value = lang.GetItem(key).Val().ToString();
        text.Replace(QStringLiteral("{lang_") + name + u'}', batch ? BatchEscaped(value) : value);
        present = LanguagePlaceholdersIn(text);
    }
}

// The module's record qualifies for its family only with a profile it actually holds.
bool HasModuleProfile(TAssoc &module, const QString &profile)
{
    return module.IsSet("profile") && module.IsSet("profiles") && module.GetItem("profiles").IsSet(profile);
}

void Process_Context_Placeholders(TExpansion &text, const QString &ModuleName, const QString &profilek,
                                  const QString &alias)
{
    if (!ModuleName.isEmpty() && (*App)["modules"].IsSet(ModuleName)) {
        TAssoc &module = (*App)["modules"][ModuleName];
        const QString profile =
            !profilek.isEmpty() ? profilek : (module.IsSet("profile") ? Text(module, "profile") : QString());
        if (HasModuleProfile(module, profile))
            Process_Module_Placeholders(text, ModuleName, profile);
    } else if (!ModuleName.isEmpty() && (*App)["addons"].IsSet(ModuleName)) {
        Process_Addon_Placeholders(text, ModuleName);
    } else if (!ModuleName.isEmpty() && (*App)["domains"].IsSet(ModuleName)) {
        Process_Domain_Placeholders(text, (*App)["domains"][ModuleName], ModuleName, alias);
    } else {
        Process_Global_Placeholders(text);
    }
}

} // namespace

THoldAlwaysValues::THoldAlwaysValues() : fOutermost(!HoldingAlwaysValues)
{
    HoldingAlwaysValues = true;
}

THoldAlwaysValues::~THoldAlwaysValues()
{
    if (fOutermost) {
        HoldingAlwaysValues = false;
        HeldAlwaysValues.reset();
    }
}

namespace {

// What every expansion does after the placeholders.
QString Finish(QString result, const QString &Separator, bool Expand, bool full_replace)
{
    if (Expand && result.contains(u'%'))
        result = ExpandEnvStr(result);
    if (full_replace) {
        result.replace(u'/', Separator);
        result.replace(u'\\', Separator);
    }
    return result;
}

// An App node off the main thread: only read, so a missing one cannot be made.
const TAssoc &Existing(const TAssoc *node)
{
    if (node == nullptr)
        throw ENeedsMainThread();
    return *node;
}

} // namespace

QString Cfg(const QString &ModuleName, const QString &Separator, const QString &str, bool Expand,
            bool full_replace, const QString &ext, const QString &profilek, const QString &alias)
{
    QString result = str;
    if (result.contains(u'{')) {
        TExpansion expansion(result);
        Process_Context_Placeholders(expansion, ModuleName, profilek, alias);
        Process_Always_Placeholders(expansion, Separator);
        Process_Language_Placeholders(expansion, ext);
        result = expansion.Text();
    }
    return Finish(std::move(result), Separator, Expand, full_replace);
}

TAlwaysSnapshot::TAlwaysSnapshot() : fValues(std::make_shared<const TAlwaysValues>(TAlwaysValues::Read()))
{
}

TAlwaysSnapshot::~TAlwaysSnapshot() = default;

QString CfgOfDomain(const QString &key, TAssoc &record, const QString &Separator, const QString &str,
                    bool Expand, bool full_replace, const TAlwaysSnapshot *always)
{
    if (!str.contains(u'{'))
        return Finish(str, Separator, Expand, full_replace);
    // An empty key, and one of a module or an addon, expand in a context of their own: the main thread's
    // work.
    if (always == nullptr) {
        if (key.isEmpty() || (*App)["modules"].IsSet(key) || (*App)["addons"].IsSet(key))
            return Cfg(key, Separator, str, Expand, full_replace);
    } else if (key.isEmpty() || Existing(App->Child("modules")).IsSet(key) ||
               Existing(App->Child("addons")).IsSet(key)) {
        throw ENeedsMainThread();
    }
    TExpansion expansion(str);
    Process_Domain_Placeholders(expansion, record, key, QString());
    Process_Always_Placeholders(expansion, Separator, always != nullptr ? always->fValues.get() : nullptr);
    // Language texts join App as projects are read, so they too are the main thread's, also where a
    // value filled in above brought the placeholder.
    if (always != nullptr && expansion.Upper().contains(QLatin1String("{LANG_")))
        throw ENeedsMainThread();
    Process_Language_Placeholders(expansion, QString());
    return Finish(expansion.Text(), Separator, Expand, full_replace);
}

} // namespace Tarn::Env
