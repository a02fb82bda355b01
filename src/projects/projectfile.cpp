/*
 * Turns the sections of a project file into domain records and puts them into App. DraftDomain
 * builds one record apart from App: raw keys, program defaults, expansion, checks, modules,
 * aliases and bind address. It is reached either from TProjectDraft::Read, which drafts runs of
 * domains side by side, or from ReadDomains, which drafts and adds them one by one. InitProject
 * reads the language and menu files first, then takes a complete draft or reads the domains
 * itself, and ends with the tasks. A failed check marks a record with superdefect rather than
 * dropping it.
 */
#include "projects/projectfile.h"

#include "catalogue/catalogfolders.h"
#include "catalogue/menufile.h"
#include "catalogue/placeholders.h"
#include "core/assocarrays.h"
#include "core/filepool.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/meminifile.h"
#include "core/strutilsex.h"
#include "core/utils_text.h"
#include "core/valuesyntax.h"
#include "projects/domainrecord.h"
#include "projects/idn.h"
#include "projects/tasksfile.h"
#include "runtime/lang.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace Tarn::Projects {
namespace {

const QString Slash = QStringLiteral("/");

// Domains of one project drafted in a row by one thread.
constexpr qsizetype DomainsPerRun = 256;

QString Constant(const TDomainReads &reads, const char *key)
{
    return reads.At(reads.At(*App, "const"), key).Val().ToString();
}

// A text of the general log: a language text and what follows it, put together when it is written,
// for language files join App as projects are read.
struct TLangText
{
    // Null means that rest is the whole text, so a default-made TLangText gives an empty one.
    const char *key = nullptr;
    QString rest;

    QString Text() const { return key != nullptr ? Lang(key) + rest : rest; }
};

QString Text(TAssoc &record, const char *key)
{
    return record[key].Val().ToString();
}

// "/srv/shop/conf/project.ini" gives "/srv/shop/conf", and applied twice "/srv/shop". A path
// without a slash comes back unchanged.
QString ParentOf(const QString &path)
{
    return path.left(path.lastIndexOf(u'/'));
}

struct TKeyRead
{
    const char *name;
    bool keepEmpty; // read with ReadEString: a present empty value stays empty
};

// The keys after the engines, category and primary flag, in the order they are added to the record.
const TKeyRead SectionKeys[] = {
    {"web_root", false},         {"project_enabled", false}, {"backend_enabled", false},
    {"tls_enabled", false},      {"base_url", false},        {"http_port", false},
    {"https_port", false},       {"backend_port", false},    {"server_aliases", true},
    {"backend_ip", true},        {"bind_ip", true},          {"project_root", true},
    {"tls_key_file", true},      {"tls_cert_file", true},    {"app_start_command", true},
    {"terminal_codepage", true}, {"environment", true},
};

// Keys whose "auto" stands for the program-wide default, in the order they are resolved.
const char *const DefaultedKeys[] = {
    "project_enabled", "web_root",      "tls_enabled",       "base_url",          "backend_ip",
    "backend_enabled", "backend_port",  "server_aliases",    "bind_ip",           "project_root",
    "tls_key_file",    "tls_cert_file", "app_start_command", "terminal_codepage", "environment",
    "http_port",       "https_port",
};

// Lists are kept as one text with spaces between the items; AddAliases and SetBindAddress split it
// again.
const char *const ListKeys[] = {"server_aliases", "bind_ip", "environment"};
// primary_domain is absent from DefaultedKeys: it has no program-wide default, and a section
// without it reads as "off".
const char *const BooleanKeys[] = {"project_enabled", "tls_enabled", "backend_enabled", "primary_domain"};
const char *const PathKeys[] = {"web_root", "project_root", "tls_cert_file", "tls_key_file"};
const char *const Engines[] = {"php_engine", "http_engine", "node_engine"};

bool IsListKey(const char *key)
{
    for (const char *list : ListKeys)
        if (qstrcmp(list, key) == 0)
            return true;
    return false;
}

// Fills the record with texts as the file has them; a missing key becomes "auto", apart from the
// category (empty) and the primary flag ("off"). ResolveDefaults relies on that word to know what
// to replace.
void ReadSectionKeys(const TMemIniFile &ini, const QString &host, TAssoc &record)
{
    for (const char *engine : Engines)
        record[engine].SetVal(ini.ReadEString(host, engine, QStringLiteral("auto")));
    record["project_category"].SetVal(ini.ReadString(host, "project_category", QString()));
    record["primary_domain"].SetVal(ini.ReadString(host, "primary_domain", QStringLiteral("off")));
    for (const TKeyRead &key : SectionKeys) {
        const QString value = key.keepEmpty ? ini.ReadEString(host, key.name, QStringLiteral("auto"))
                                            : ini.ReadString(host, key.name, QStringLiteral("auto"));
        record.Add(AssocArrays::LiteralKey(key.name), value);
    }
}

// Each key is looked up once: a search resolves them for every domain it reads.
void ResolveDefaults(TAssoc &record, const TDomainReads &reads)
{
    const TAssoc &defaults = reads.At(reads.At(*App, "settings"), "projects");
    // An engine's "auto" is recognised in any letter case, and an engine left empty on purpose
    // stays empty.
    for (const char *engine : Engines) {
        TAssoc &value = record[engine];
        if (value.Val().ToString().toLower() == QLatin1String("auto"))
            value.SetVal(Trim(reads.At(defaults, engine).Val().ToString()));
    }
    for (const char *key : DefaultedKeys) {
        TAssoc &value = record[key];
        if (value.Val().ToString() != QLatin1String("auto"))
            continue;
        const TAssoc &setting = reads.At(defaults, key);
        // A list setting is a node with items, so it is joined with spaces into the same form a
        // section's own value has.
        value.SetVal(IsListKey(key) ? setting.ToText(QStringLiteral(" ")) : setting.Val());
    }
    // This has to follow the defaults, so that a value taken from the settings is turned into a
    // boolean as well.
    for (const char *key : BooleanKeys) {
        TAssoc &value = record[key];
        value.SetVal(Utils::IniReadBool(value.Val().ToString()));
    }
}

// Expects the defaults to be resolved. The results go back into the record, and CheckDomain later
// tests these expanded paths, not the texts of the file.
void ExpandValues(const QString &key, TAssoc &record, const TInstalled &installed, const TDomainReads &reads)
{
    for (const char *path : PathKeys) {
        QString value = Env::CfgOfDomain(key, record, Slash, Text(record, path), true, true, reads.Always());
        // The size test keeps the root folder: "/srv/www/" becomes "/srv/www", while "/" stays as
        // it is.
        if (value.size() > 1 && value.endsWith(u'/'))
            value.chop(1);
        record[path].SetVal(value);
    }
    record["server_aliases"].SetVal(Env::CfgOfDomain(key, record, QString(), Text(record, "server_aliases"),
                                                     false, false, reads.Always()));
    // An empty engine name is not looked up and stays empty. PHP and HTTP engines are looked up
    // among the modules, Node in a list of its own.
    for (const char *engine : {"php_engine", "http_engine"})
        if (!Text(record, engine).isEmpty())
            record[engine].SetVal(installed.modules.Spelling(Text(record, engine)));
    if (!Text(record, "node_engine").isEmpty())
        record["node_engine"].SetVal(installed.node.Spelling(Text(record, "node_engine")));
}

// These words stand in tls_cert_file instead of a path, in any letter case, so CheckDomain must
// not test them as files.
bool IsCertificateWord(const QString &value)
{
    const QString lower = value.toLower();
    return lower == QLatin1String("acme") || lower == QLatin1String("internal");
}

// The checks of one domain; each failed one is reported and makes the domain unusable.
void CheckDomain(const QString &host, TAssoc &record, TDomainReads &reads)
{
    // The report captures copies because it may be written after CheckDomain has returned, when a
    // draft is added on the main thread. The mark on the record is set at once. No check returns
    // early, so one domain can give several reports.
    auto fail = [&](const QString &obj, const TLangText &msg, const TLangText &descr) {
        reads.Report([obj, msg, descr] { Log::ErrLog(QString(), QString(), obj, msg.Text(), descr.Text()); });
        record["superdefect"].SetVal(true);
    };
    const TLangText domainData{"err_parse_domain_data", u' ' + host};
    const QString pathPattern = Constant(reads, "path_pattern");
    const QString webhost = Text(record, "webhost");
    const bool tls = record["tls_enabled"].Val().ToBool();
    const QString cert = Text(record, "tls_cert_file");
    const QString keyFile = Text(record, "tls_key_file");
    const bool certIsFile = !cert.isEmpty() && !IsCertificateWord(cert);
    auto badPath = [&](const QString &path) { return !Utils::IsValidByPattern(path, pathPattern); };
    auto pathFailure = [&](const char *langKey, const char *name) {
        return TLangText{langKey, QStringLiteral(" (") + QLatin1String(name) + u')'};
    };
    const TLangText invalidName{"err_invalid_domain_name", QString()};

    if (Utils::IsIP(host) || Utils::IsIP6(host))
        fail(host, TLangText(), invalidName);
    // The webhost names log files, per-host files and start files, so it may not climb out of a folder.
    if (!Utils::IsValidByPattern(webhost, Constant(reads, "domain_pattern")) ||
        webhost.contains(QLatin1String("..")))
        fail(host, TLangText{"err_invalid_domain_chars", QString()}, invalidName);
    // An empty path is passed over here because the folder checks below report it anyway: an empty
    // path is no folder.
    for (const char *name : {"web_root", "project_root"}) {
        const QString path = Text(record, name);
        if (!path.isEmpty() && badPath(path))
            fail(path, pathFailure("err_invalid_path", name), domainData);
    }
    // Certificate and key paths are tested only with TLS on, so stale paths do not disable a
    // domain that does not use them.
    if (tls && certIsFile && badPath(cert))
        fail(cert, pathFailure("err_invalid_path", "tls_cert_file"), domainData);
    if (tls && !keyFile.isEmpty() && badPath(keyFile))
        fail(keyFile, pathFailure("err_invalid_path", "tls_key_file"), domainData);
    if (!QFileInfo(Text(record, "web_root")).isDir())
        fail(Text(record, "web_root"), pathFailure("err_domain_dir_not_found", "web_root"), domainData);
    if (!QFileInfo(Text(record, "project_root")).isDir())
        fail(Text(record, "project_root"), pathFailure("err_project_dir_not_found", "project_root"),
             domainData);
    if (tls && certIsFile && !QFileInfo(cert).isFile())
        fail(cert, pathFailure("err_failed_file_not_found", "tls_cert_file"), domainData);
    if (tls && !keyFile.isEmpty() && !QFileInfo(keyFile).isFile())
        fail(keyFile, pathFailure("err_failed_file_not_found", "tls_key_file"), domainData);

    // The project folder and the code page go into set "NAME=value" lines of the console files.
    const QString baseDir = Text(record, "base_dir");
    if (!IsConsoleSafe(baseDir))
        fail(baseDir, pathFailure("err_invalid_path", "base_dir"), domainData);
    // An empty code page passes, as does "866"; "cp866" is refused.
    static const QRegularExpression digits(QStringLiteral("^[0-9]*$"));
    const QString codepage = Text(record, "terminal_codepage");
    if (!digits.match(codepage).hasMatch())
        fail(codepage, pathFailure("err_invalid_param_value", "terminal_codepage"), domainData);
}

// Builds host_aliases from the expanded server_aliases. A refused alias is reported and left out,
// but unlike a failure in CheckDomain it does not mark the domain as unusable.
void AddAliases(const QString &host, TAssoc &record, TDomainReads &reads)
{
    const QString domainPattern = Constant(reads, "domain_pattern");
    TAssoc &aliases = record["host_aliases"];
    // Kept apart from the record: a key added to it for a while would leave the record's map grown.
    QSet<QString> seen;
    for (QString alias : Text(record, "server_aliases").split(u' ', Qt::SkipEmptyParts)) {
        // The last percent sign and what follows it are cut before any test: "app.test%x" is
        // handled as "app.test".
        if (alias.contains(u'%'))
            alias.truncate(alias.lastIndexOf(u'%'));
        const bool address = Utils::IsIP(alias) || Utils::IsIP6(alias);
        if (!address && !Utils::IsValidByPattern(alias, domainPattern)) {
            // A failed conversion leaves the alias as it was, and the pattern test below then
            // refuses and reports it.
            try {
                alias = IDNToPunnyCode(alias);
            } catch (const EError &) {
            }
        }
        // Aliases reach the hosts file, server configurations and menu commands: only host names of
        // the domain pattern and addresses go there.
        if (!address && !Utils::IsValidByPattern(alias, domainPattern)) {
            reads.Report([alias, host] {
                Log::ErrLog(QString(), QString(), alias,
                            Lang("err_invalid_domain_chars") + QStringLiteral(" (server_aliases)"),
                            Lang("err_parse_domain_data") + u' ' + host, true);
            });
            continue;
        }
        // Duplicates are sought after cutting and conversion, so "app.test%x app.test" adds one
        // entry.
        if (seen.contains(alias))
            continue;
        AppendListEntry(aliases, alias);
        seen.insert(alias);
    }
}

void SetBindAddress(TAssoc &record)
{
    for (QString item : Text(record, "bind_ip").split(u' ')) {
        if (item.contains(u'%'))
            item.truncate(item.lastIndexOf(u'%'));
        if (Utils::IsIP(item) || Utils::IsIP6(item)) {
            record["dip"].SetVal(item);
            return;
        }
    }
}

// The lower-cased host when it fits the domain pattern, else its punycode form. A host that cannot
// be converted is returned although it does not fit, and CheckDomain then reports it.
QString WebhostOf(const QString &host, const TDomainReads &reads)
{
    const QString lower = host.toLower();
    if (Utils::IsValidByPattern(lower, Constant(reads, "domain_pattern")))
        return lower;
    try {
        return IDNToPunnyCode(lower);
    } catch (const EError &) {
        return lower;
    }
}

// Gives the texts of node's subtree that equal one in texts that one's copy, and adds the others: the
// domains of a project mostly share their folders and settings, and each record made its own copy of
// them, tens of megabytes at a hundred thousand domains.
void ShareTexts(TAssoc &node, QSet<QString> &texts)
{
    for (const AssocArrays::TAssocEntry &entry : node.All()) {
        TAssoc &child = *entry.Value;
        const Variant value = child.Val();
        if (const QString *text = value.StringValue(); text != nullptr && !text->isEmpty()) {
            // The first copy met becomes the shared one. A later equal text with another buffer is
            // replaced by it; one that already has the same buffer is left alone, which saves a
            // needless write.
            const auto shared = texts.constFind(*text);
            if (shared == texts.cend())
                texts.insert(*text);
            else if (shared->constData() != text->constData())
                child.SetVal(*shared);
        }
        ShareTexts(child, texts);
    }
}

// The section host of ini as a record apart from App, on any thread that reads.
std::unique_ptr<TAssoc> DraftDomain(const TMemIniFile &ini, const QString &key, const QString &host,
                                    const QString &projectDir, const TInstalled &installed,
                                    TDomainReads &reads, bool strict)
{
    std::unique_ptr<TAssoc> owned = NewDomainRecord(host, projectDir, WebhostOf(host, reads), false, strict);
    TAssoc &record = *owned;
    ReadSectionKeys(ini, host, record);
    ResolveDefaults(record, reads);
    // The checks need resolved and expanded values, so they come after these steps.
    ExpandValues(key, record, installed, reads);
    CheckDomain(host, record, reads);
    CompleteHostModules(key, record, installed, reads);
    AddAliases(host, record, reads);
    // The start command is expanded late, when the record handed to CfgOfDomain already holds the
    // completed modules and the aliases.
    record["app_start_command"].SetVal(Env::CfgOfDomain(key, record, Slash, Text(record, "app_start_command"),
                                                        false, false, reads.Always()));
    SetBindAddress(record);
    return owned;
}

// True, after the report, when a domain read before has key.
bool IsTaken(const QString &key, const QString &project_file)
{
    // A clash disables both sides: the domain read earlier is marked here, and the callers skip
    // the new one. Two sections of the same file with one key clash in the same way.
    TAssoc &domains = (*App)["domains"];
    if (!domains.IsSet(key))
        return false;
    TAssoc &earlier = domains[key];
    earlier["superdefect"].SetVal(true);
    Log::ErrLog(QString(), QString(), project_file, QString(),
                key + QStringLiteral(" - ") + Lang("err_host_already_exists") + u' ' +
                    Text(earlier, "base_dir"));
    return true;
}

// projectFailed carries a language or menu file error over to the domain. The key goes into added
// so that InitProject can take the record back if a later domain raises.
void AddDomain(const QString &key, std::unique_ptr<TAssoc> record, bool projectFailed, QStringList &added)
{
    if (projectFailed)
        (*record)["superdefect"].SetVal(true);
    AddDomainRecord(key, std::move(record));
    added << key;
}

void ReadDomains(const TMemIniFile &ini, const QString &project_file, const QString &projectDir,
                 bool projectFailed, const TInstalled &installed, QStringList &added)
{
    const bool strict = (*App)["domains"].Strict();
    QStringList hosts;
    ini.ReadSections(hosts);
    // Each record joins App before the next section is looked at, so IsTaken also sees the earlier
    // hosts of this file. A taken key is skipped before drafting, which spares the checks and
    // their reports.
    for (const QString &host : hosts) {
        const QString key = DomainKeyOf(host);
        if (IsTaken(key, project_file))
            continue;
        TDomainReads reads;
        AddDomain(key, DraftDomain(ini, key, host, projectDir, installed, reads, strict), projectFailed,
                  added);
    }
}

// Puts finished drafts into App and uses them up: the records are moved out.
void AddDrafted(TProjectDraft &draft, const QString &project_file, bool projectFailed, QStringList &added)
{
    for (TDomainDraft &domain : draft.domains) {
        if (IsTaken(domain.key, project_file))
            continue;
        AddDomain(domain.key, std::move(domain.record), projectFailed, added);
        // The reports gathered while drafting are written now. Those of a taken domain are
        // dropped, just as ReadDomains never makes them.
        domain.reads.WriteReports();
    }
}

} // namespace

// A quote would end the quoted assignment early, and a line break would start a new command line.
// Empty text passes.
bool IsConsoleSafe(const QString &text)
{
    for (const QChar c : text)
        if (c == u'"' || c == u'\r' || c == u'\n' || c == QChar(0))
            return false;
    return true;
}

// Does not raise EError for an unreadable file: ini stays null and the message is kept, for
// InitProject to raise where it can be logged.
TProjectIni TProjectIni::Read(const QString &project_file)
{
    TProjectIni read;
    try {
        read.ini = std::make_shared<const TMemIniFile>(project_file);
    } catch (const EError &e) {
        read.error = e.Message();
    }
    return read;
}

void InitProject(const QString &project_file, const TInstalled &installed)
{
    InitProject(project_file, Catalogue::TFixedNames(ParentOf(project_file)), installed,
                TProjectIni::Read(project_file));
}

// Takes the strictness of the domains from App once, so that the drafting runs use this copy
// instead of reading App for it.
TReadAhead::TReadAhead(const TInstalled &installedNames)
    : installed(installedNames), strict((*App)["domains"].Strict())
{
}

TProjectDraft TProjectDraft::Read(const TProjectIni &read, const QString &project_file,
                                  const TReadAhead &ahead)
{
    TProjectDraft draft;
    if (!read.ini)
        return draft;
    const QString projectDir = ParentOf(ParentOf(project_file));
    QStringList hosts;
    read.ini->ReadSections(hosts);
    // Sized before the runs start, so each run fills its own elements without a lock and the
    // vector never moves them.
    draft.domains.resize(std::size_t(hosts.size()));
    // A project may hold thousands of domains: runs of them are drafted side by side, each reading
    // only its own sections of the file.
    const qsizetype runs = (hosts.size() + DomainsPerRun - 1) / DomainsPerRun;
    // Polled before each domain, so one failure makes the other runs stop early.
    std::atomic<bool> failed = false;
    std::mutex unexpectedMutex;
    std::exception_ptr unexpected;
    TFilePool::Share(runs, [&](qsizetype run) {
        // With 600 domains there are (600 + 255) / 256 = 3 runs, and the last covers 512 to 599.
        // Without domains there are no runs.
        const qsizetype end = std::min(hosts.size(), (run + 1) * DomainsPerRun);
        // One set for each run: sharing texts across runs would need a lock, so a text may still
        // exist once per run.
        QSet<QString> texts;
        try {
            for (qsizetype i = run * DomainsPerRun; i < end && !failed; ++i) {
                const QString &host = hosts[i];
                TDomainDraft &domain = draft.domains[std::size_t(i)];
                domain.key = DomainKeyOf(host);
                domain.reads = TDomainReads(ahead.always);
                domain.record = DraftDomain(*read.ini, domain.key, host, projectDir, ahead.installed,
                                            domain.reads, ahead.strict);
                ShareTexts(*domain.record, texts);
            }
        } catch (const EError &) {
            // What the file raises is reported where the main thread reads it again.
            failed = true;
        } catch (const Env::ENeedsMainThread &) {
            failed = true;
        } catch (...) {
            // Nothing may leave a shared item: raised once every run has ended.
            const std::lock_guard lock(unexpectedMutex);
            unexpected = std::current_exception();
            failed = true;
        }
    });
    if (unexpected)
        std::rethrow_exception(unexpected);
    // One failed domain discards the whole draft, because InitProject either takes a complete
    // draft or reads the file anew.
    if (failed)
        draft.domains.clear();
    draft.complete = !failed;
    return draft;
}

// The language and menu files must come before the domains, since an error in either marks the
// domains added afterwards as unusable. A null or incomplete draft means that the domains are read
// here from read.ini.
void InitProject(const QString &project_file, const Catalogue::TFixedNames &names,
                 const TInstalled &installed, const TProjectIni &read, TProjectDraft *draft)
{
    const QString cvnDir = ParentOf(project_file);
    const QString projectDir = ParentOf(cvnDir);
    QString projectError;

    // What the folder does not hold is not looked for again.
    QString langError;
    // ReadLangFile can fail by returning a text or by raising; both end in langError and are
    // logged once.
    try {
        if (names.Has(QStringLiteral("lang")))
            langError = ReadLangFile(names.Path(QStringLiteral("lang")));
    } catch (const EError &e) {
        langError = e.Message();
    }
    if (!langError.isEmpty()) {
        Log::ErrLog(QString(), QString(), langError, QString(), Lang("err_reading_lang_file"));
        projectError = langError;
    }
    const QString menuFile = names.Path(QStringLiteral("menu.ini"));
    const QString menuError =
        names.Has(QStringLiteral("menu.ini")) ? Catalogue::ReadMenuFile(menuFile) : QString();
    if (!menuError.isEmpty()) {
        Log::ErrLog(QString(), QString(), menuFile, menuError, Lang("err_reading_file"));
        projectError = menuError;
    }

    // Filled as domains join App, so it is right even when reading stops halfway.
    QStringList added;
    try {
        if (draft != nullptr && draft->complete) {
            AddDrafted(*draft, project_file, !projectError.isEmpty(), added);
        } else {
            // The stored read error is raised here to go through the same handler as a failure
            // among the domains.
            if (!read.ini)
                throw EError(read.error);
            ReadDomains(*read.ini, project_file, projectDir, !projectError.isEmpty(), installed, added);
        }
    } catch (const EError &e) {
        // Only what this file added is taken back; the projects read before it stay.
        for (const QString &key : added)
            (*App)["domains"].Remove(key);
        Log::ErrLog(QString(), QString(), project_file, e.Message(), Lang("err_dc_file_not_read"));
    }
    // The tasks are read even when the domains were taken back.
    if (names.Has(QStringLiteral("tasks.ini")))
        ReadTasksFile(names.Path(QStringLiteral("tasks.ini")));
}

} // namespace Tarn::Projects
