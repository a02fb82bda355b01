#include "process/serverblocks.h"

#include "catalogue/catalogfolders.h"
#include "catalogue/generate.h"
#include "catalogue/placeholders.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runonmain.h"
#include "core/stampcache.h"
#include "core/strutilsex.h"
#include "core/tempcopy.h"
#include "core/utils_text.h"
#include "platform/filestamp.h"
#include "platform/syserror.h"
#include "process/starttask.h"
#include "runtime/lang.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Tarn::Launcher {

using AssocArrays::TAssoc;
using AssocArrays::TAssocEntry;

namespace {

// A report for the general log, written once the domains are checked.
struct DomainNotice
{
    QString domain;
    QString msg;
    bool warning = false;
};

// Both checks hold for the whole text: "$" alone would also match before a final line feed, which
// would end the generated line there.
bool IsPort(const QString &text)
{
    if (text.isEmpty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    const int port = text.toInt();
    return port >= 1 && port <= 65535;
}

// [A-Za-z_][A-Za-z0-9_]*
bool IsVariableName(const QString &name)
{
    const auto isLetter = [](char16_t c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    };
    if (name.isEmpty() || !isLetter(name[0].unicode()))
        return false;
    return std::all_of(name.begin() + 1, name.end(), [&](QChar c) {
        return isLetter(c.unicode()) || (c.unicode() >= u'0' && c.unicode() <= u'9');
    });
}

// An address without a zone suffix: the suffix is free text after "%".
bool IsPlainAddress(const QString &text)
{
    return Utils::IsIP(text) || (Utils::IsIP6(text) && !text.contains(u'%'));
}

// The names the domain pattern accepted in the last run, for the next: every start checks the same
// hundreds of names, and a match of the pattern costs many lookups. Only that run's names are kept.
struct AcceptedNames
{
    QMutex lock;
    QString pattern;
    QSet<QString> names;
};

AcceptedNames &LastAccepted()
{
    static AcceptedNames accepted;
    return accepted;
}

// The checks of the values that name files or reach the servers' own syntax.
class DomainChecks
{
public:
    explicit DomainChecks(const QString &domainPattern) : fPatternText(domainPattern), fPattern(domainPattern)
    {
        AcceptedNames &last = LastAccepted();
        const QMutexLocker locker(&last.lock);
        if (last.pattern == domainPattern)
            fKnown = last.names;
        fAccepted.reserve(fKnown.size());
    }

    // What this run's checks accepted becomes what the next run knows.
    void KeepAccepted() const
    {
        AcceptedNames &last = LastAccepted();
        const QMutexLocker locker(&last.lock);
        last.pattern = fPatternText;
        last.names = fAccepted;
    }

    bool IsName(const QString &name) const
    {
        if (!fKnown.contains(name) && !fPattern.Matches(name))
            return false;
        fAccepted.insert(name);
        return true;
    }
    // A name of labels: no empty label, so no leading or trailing dot and no "..".
    bool IsHostName(const QString &name) const
    {
        return IsName(name) && !name.isEmpty() && !name.startsWith(u'.') && !name.endsWith(u'.') &&
               !name.contains(QLatin1StringView(".."));
    }
    bool IsAlias(const QString &alias) const
    {
        return IsName(alias.startsWith(QLatin1String("*.")) ? alias.mid(2) : alias) || IsPlainAddress(alias);
    }
    // The name first: an IPv4 address is one too, and the known names answer without a parse.
    bool IsBackend(const QString &backend) const { return IsName(backend) || IsPlainAddress(backend); }

private:
    QString fPatternText;
    Utils::TValidPattern fPattern;
    QSet<QString> fKnown;
    mutable QSet<QString> fAccepted;
};

// The children of a domain record that the server blocks read, found in one walk over the record: a
// lookup of each by its name would search the record's map again, at every start for every domain.
class DomainFields
{
public:
    enum Field {
        Defected,
        ProjectEnabled,
        HttpEngine,
        PhpEngine,
        Webhost,
        BaseDir,
        WebRoot,
        BindIp,
        HttpPort,
        HttpsPort,
        TlsEnabled,
        HostAliases,
        TlsCertFile,
        TlsKeyFile,
        Envs,
        BackendEnabled,
        BackendIp,
        BackendPort,
        FieldCount
    };

    // The key at each position among the text keys of the last record read, and its field (FieldCount:
    // none). The records are made by the same code and keep one order, so a child is mostly compared with
    // one key only.
    using Order = std::vector<std::pair<QString, int>>;

    DomainFields(const TAssoc &domain, Order &order)
    {
        size_t at = 0;
        for (const TAssocEntry &entry : domain.All()) {
            // A key of another kind has a number or a truth value as its text, which names none of them.
            if (const QString *key = entry.Key.StringValue()) {
                if (at == order.size())
                    order.emplace_back(QString(), FieldCount);
                auto &[known, field] = order[at];
                if (*key != known) {
                    known = *key;
                    field = FieldNamed(*key);
                }
                if (field != FieldCount)
                    fChildren[field] = entry.Value.get();
                ++at;
            }
        }
    }

    Variant Value(Field field) const
    {
        return fChildren[field] != nullptr ? fChildren[field]->Val() : Variant();
    }
    QString Text(Field field) const { return Value(field).ToString(); }
    const TAssoc &Node(Field field) const
    {
        return fChildren[field] != nullptr ? *fChildren[field] : AssocArrays::EmptyNode();
    }
    bool Served(const QString &module) const
    {
        return IsServedDomain(Value(Defected), Value(ProjectEnabled), Value(HttpEngine), module);
    }

private:
    static const QLatin1StringView *Names()
    {
        static const QLatin1StringView names[FieldCount] = {
            QLatin1StringView("defected"),      QLatin1StringView("project_enabled"),
            QLatin1StringView("http_engine"),   QLatin1StringView("php_engine"),
            QLatin1StringView("webhost"),       QLatin1StringView("base_dir"),
            QLatin1StringView("web_root"),      QLatin1StringView("bind_ip"),
            QLatin1StringView("http_port"),     QLatin1StringView("https_port"),
            QLatin1StringView("tls_enabled"),   QLatin1StringView("host_aliases"),
            QLatin1StringView("tls_cert_file"), QLatin1StringView("tls_key_file"),
            QLatin1StringView("envs"),          QLatin1StringView("backend_enabled"),
            QLatin1StringView("backend_ip"),    QLatin1StringView("backend_port")};
        return names;
    }

    static int FieldNamed(const QString &key)
    {
        for (int field = 0; field < FieldCount; ++field)
            if (key == Names()[field])
                return field;
        return FieldCount;
    }

    const TAssoc *fChildren[FieldCount] = {};
};

using Field = DomainFields::Field;

// moduleAddresses: the module's own, bracketed.
QStringList DomainAddresses(const QStringList &moduleAddresses, const DomainFields &domain)
{
    const QString bind = domain.Text(Field::BindIp);
    if (bind.isEmpty())
        return moduleAddresses;
    QStringList addresses = moduleAddresses;
    for (const QString &part : bind.split(u' ')) {
        const QString address = WithoutZone(part);
        if (!IsAddress(address))
            continue;
        if (const QString bracketed = Bracketed(address); !addresses.contains(bracketed))
            addresses << bracketed;
    }
    return addresses;
}

// The block kind and backend; the proxy wins over PHP.
void SetKind(ServerBlockDomain &host, const QString &engine, const DomainFields &domain,
             const PhpBackendMap &php)
{
    if (!engine.isEmpty() && php.contains(engine)) {
        host.kind = BlockKind::Php;
        const QStringList parts = php.value(engine).split(u' ');
        if (parts.size() == 2) {
            host.backendAddress = parts[0];
            host.backendPort = parts[1];
        }
    }
    const QString backendIp = domain.Text(Field::BackendIp);
    const QString backendPort = domain.Text(Field::BackendPort);
    if (domain.Value(Field::BackendEnabled).ToBool() && !backendIp.isEmpty() && !backendPort.isEmpty()) {
        host.kind = BlockKind::Proxy;
        host.backendAddress = backendIp;
        host.backendPort = backendPort;
    }
}

// The first key whose value would break the generated text or name a file outside its folder; empty
// when the domain may be written.
QString FailingKey(const ServerBlockDomain &host, const DomainChecks &checks)
{
    if (!checks.IsHostName(host.webhost))
        return QStringLiteral("webhost");
    if (!IsPort(host.httpPort))
        return QStringLiteral("http_port");
    if (host.tls && !IsPort(host.httpsPort))
        return QStringLiteral("https_port");
    for (const QString &alias : host.aliases)
        if (!checks.IsAlias(alias))
            return QStringLiteral("host_aliases");
    if (host.kind == BlockKind::Proxy && !checks.IsBackend(host.backendAddress))
        return QStringLiteral("backend_ip");
    if (host.kind == BlockKind::Proxy && !IsPort(host.backendPort))
        return QStringLiteral("backend_port");
    return QString();
}

// What each per-host file held when it was last compared: the hash of its bytes.
TStampCache<size_t> &Compared()
{
    static TStampCache<size_t> compared;
    return compared;
}

// Replaces the file through a temporary copy beside it and a rename, unless it holds these bytes
// already. Not flushed to the disk: every start writes the file anew, and for hundreds of domains the
// flushes would cost seconds. Owner-only, since the variables of a project may hold secrets.
QString ReplaceRegenerated(const QString &path, const QByteArray &bytes)
{
    constexpr mode_t ownerOnly = 0600;
    const QByteArray native = QFile::encodeName(path);
    const std::int64_t now = Platform::StampClock();
    const std::optional<Platform::TFileStamp> stamp = Platform::StampOf(native);
    const size_t hash = qHash(bytes);
    TStampCache<size_t> &compared = Compared();
    // A file edited by hand keeping its size and time still moves its status change time.
    if (stamp && stamp->IsFile() && compared.Find(path, *stamp) == hash)
        return QString();
    if (HoldsAlready(native, bytes, ownerOnly)) {
        if (stamp && stamp->IsFile())
            compared.Remember(path, *stamp, now, hash);
        return QString();
    }
    compared.Forget(path);
    return ReplaceByTempCopy(native, bytes, ownerOnly, false);
}

DomainNotice VariableNotice(const QString &domain, const QString &name)
{
    return {domain, QStringLiteral(" (envs: ") + name + u')', true};
}

void AddEnvs(ServerBlockDomain &host, const DomainFields &domain, QList<DomainNotice> &notices,
             const QString &key)
{
    const TAssoc &envs = domain.Node(Field::Envs);
    for (const Variant &name : envs.AscKeys()) {
        const QString text = name.ToString();
        if (!IsVariableName(text)) {
            notices.append(VariableNotice(key, text));
            continue;
        }
        host.envs.append({text, ChildValue(envs, name).ToString()});
    }
}

void LogNotices(const StartTaskRecord &task, const QList<DomainNotice> &notices)
{
    if (notices.isEmpty())
        return;
    RunOnMain([&] {
        TAssoc &commands = (*App)["modules_commands"];
        const QString command =
            commands.IsSet(task.in.CmdNum) ? commands[task.in.CmdNum]["command"].Val().ToString() : QString();
        const QString label = task.in.ModuleName + QStringLiteral(" (") + task.in.profile + u')';
        for (const DomainNotice &notice : notices)
            Log::ErrLog(command, label, notice.domain,
                        Lang(QStringLiteral("err_invalid_param_value")) + notice.msg,
                        Lang(notice.warning ? QStringLiteral("err_invalid_domain_config")
                                            : QStringLiteral("err_invalid_domain_warning")),
                        notice.warning);
    });
}

// The projects' .cvn/<server> folders of one run, each listed once: a project's domains share it,
// and what a listing lacks is not looked for. Names are found as Catalogue::FixedNamePath finds them.
class OverrideFolders
{
public:
    // domains: how many will be looked up, most in folders of their own.
    OverrideFolders(const QString &server, qsizetype domains) : fServer(server) { fFolders.reserve(domains); }

    // The path of the domain's override file, "" when its folder's listing holds none.
    QString FilePath(const ServerBlockDomain &host)
    {
        auto folder = fFolders.constFind(host.baseDir);
        if (folder == fFolders.constEnd())
            folder = fFolders.insert(
                host.baseDir,
                Catalogue::FixedNameFolder(host.baseDir, QStringLiteral(".cvn")).Folder(fServer));
        if (!*folder)
            return QString();
        const QString name = host.webhost + QStringLiteral(".conf");
        if ((*folder)->Listed() && !(*folder)->Has(name))
            return QString();
        return (*folder)->Path(name);
    }

private:
    QString fServer;
    QHash<QString, std::optional<Catalogue::TFixedNames>> fFolders; // by base_dir
};

} // namespace

ServerBlockRun::ServerBlockRun(const StartTaskRecord &task, const ServerBlockFile &file, const char *server)
    : fTask(task), fFile(file)
{
    const TAssoc &domains = DomainsOf(task);
    if (domains.Count() == 0)
        return;
    struct Served
    {
        const Variant &key;
        DomainFields fields;
    };
    std::vector<Served> served;
    served.reserve(size_t(domains.Count()));
    QStringList engines;
    engines.reserve(domains.Count());
    DomainFields::Order order;
    for (const TAssocEntry &entry : domains.All()) {
        DomainFields fields(*entry.Value, order);
        if (!fields.Served(task.in.ModuleName))
            continue;
        engines << fields.Text(Field::PhpEngine);
        served.push_back({entry.Key, fields});
    }
    const PhpBackendMap php = FillPhpBackends(engines);
    const DomainChecks checks(task.in.domain_pattern);
    QStringList moduleAddresses;
    for (const QString &address : task.module_ips)
        moduleAddresses << Bracketed(address);
    QList<DomainNotice> notices;
    fDomains.reserve(qsizetype(served.size()));
    for (size_t i = 0; i < served.size(); ++i) {
        const DomainFields &domain = served[i].fields;
        const QString &engine = engines[qsizetype(i)];
        if (!engine.isEmpty() && !php.contains(engine))
            continue;
        ServerBlockDomain host;
        host.key = served[i].key.ToString();
        host.webhost = domain.Text(Field::Webhost);
        host.baseDir = domain.Text(Field::BaseDir);
        host.webRoot = domain.Text(Field::WebRoot);
        host.addresses = DomainAddresses(moduleAddresses, domain);
        host.httpPort = domain.Text(Field::HttpPort);
        host.httpsPort = domain.Text(Field::HttpsPort);
        host.tls = domain.Value(Field::TlsEnabled).ToBool();
        for (const TAssocEntry &alias : domain.Node(Field::HostAliases).All())
            host.aliases << alias.Value->Val().ToString();
        host.certFile = domain.Text(Field::TlsCertFile);
        host.keyFile = domain.Text(Field::TlsKeyFile);
        SetKind(host, engine, domain, php);
        if (const QString failing = FailingKey(host, checks); !failing.isEmpty()) {
            notices.append({host.key, QStringLiteral(" (") + failing + u')', false});
            continue;
        }
        AddEnvs(host, domain, notices, host.key);
        fDomains.append(std::move(host));
    }
    checks.KeepAccepted();
    LogNotices(task, notices);

    QList<QPair<QString, QString>> overrides;
    QList<ServerBlockDomain *> overridden;
    OverrideFolders folders(QString::fromLatin1(server), fDomains.size());
    for (ServerBlockDomain &host : fDomains) {
        if (const QString path = folders.FilePath(host); !path.isEmpty()) {
            overrides.append({path, host.key});
            overridden.append(&host);
        }
    }
    const QStringList texts = ExpandedFiles(overrides);
    for (qsizetype i = 0; i < overridden.size(); ++i)
        overridden[i]->overrideText = texts[i];
}

QStringList ServerBlockRun::AddListens(const ServerBlockDomain &domain, bool tls)
{
    QList<QPair<QString, QString>> &set = tls ? fHttps : fHttp;
    QStringList keys;
    keys.reserve(domain.addresses.size());
    for (const QString &address : domain.addresses) {
        QString key = address % u':' % (tls ? domain.httpsPort : domain.httpPort);
        if (!Has(set, key))
            set.append({key, address});
        keys << std::move(key);
    }
    return keys;
}

bool ServerBlockRun::Has(const QList<QPair<QString, QString>> &set, const QString &key)
{
    for (const auto &entry : set)
        if (entry.first == key)
            return true;
    return false;
}

QList<ServerBlockRun::DefaultListen> ServerBlockRun::ProgramPortListens() const
{
    QList<DefaultListen> listens;
    for (const QString &address : fTask.listen_ips) {
        const QString httpKey = AddressKey(address, fTask.in.http_port);
        if (!Has(fHttp, httpKey))
            listens.append({httpKey, Bracketed(address), false});
        const QString httpsKey = AddressKey(address, fTask.in.https_port);
        if (!Has(fHttps, httpsKey))
            listens.append({httpsKey, Bracketed(address), true});
    }
    return listens;
}

QStringList ServerBlockRun::ExpandedFiles(const QList<QPair<QString, QString>> &files) const
{
    QHash<QString, std::optional<QString>> read; // kind files are shared by many domains
    QList<std::optional<QString>> texts;
    for (const auto &[path, context] : files) {
        auto known = read.constFind(path);
        if (known == read.constEnd()) {
            std::optional<QString> text;
            try {
                if (QFile::exists(path))
                    text = CrLfLines(Catalogue::ReadInEncoding(path, fFile.encoding));
            } catch (const std::exception &) {
            }
            known = read.insert(path, text);
        }
        texts << *known;
    }
    QStringList expanded;
    expanded.reserve(files.size());
    RunOnMain([&] {
        // The expansions change nothing that every expansion reads.
        const Env::THoldAlwaysValues always;
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (!texts[i]) {
                expanded << QString();
                continue;
            }
            try {
                expanded << CrLfLines(Env::Cfg(files[i].second, fFile.separator, *texts[i], true, false));
            } catch (const std::exception &) {
                expanded << *texts[i];
            }
        }
    });
    return expanded;
}

void ServerBlockRun::SkipVariable(const ServerBlockDomain &domain, const QString &name) const
{
    LogNotices(fTask, {VariableNotice(domain.key, name)});
}

bool ServerBlockRun::WriteHostFile(const QString &path, const QString &text,
                                   const ServerBlockFile &file) const
{
    const QString failure = ReplaceRegenerated(path, Catalogue::EncodeInEncoding(text, file.encoding));
    if (!failure.isEmpty())
        return Report(fTask, path, Plain(failure), LangKey("err_failed_save_tmp_file"));
    if (fEntries.isEmpty())
        return true;
    const qsizetype slash = path.lastIndexOf(u'/');
    if (const auto entries = fEntries.find(path.left(slash)); entries != fEntries.end() && *entries)
        (*entries)->insert(path.mid(slash + 1));
    return true;
}

bool ServerBlockRun::RemoveHostFile(const QString &path) const
{
    // Most domains have no such file: the folder's listing tells so without a call for each.
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = path.left(slash);
    auto entries = fEntries.constFind(folder);
    if (entries == fEntries.constEnd()) {
        const std::optional<QStringList> names = Catalogue::EntryNames(folder);
        entries = fEntries.insert(folder, names ? std::optional(QSet<QString>(names->begin(), names->end()))
                                                : std::nullopt);
    }
    if (*entries && !(*entries)->contains(path.mid(slash + 1)))
        return true;
    const QByteArray native = QFile::encodeName(path);
    if (unlink(native.constData()) == 0 || errno == ENOENT)
        return true;
    return Report(fTask, path, Plain(Platform::SystemErrorMessage(errno)), LangKey("err_failed_del_obj"));
}

QString AddressKey(const QString &address, const QString &port)
{
    return Bracketed(address) + u':' + port;
}

QString Bracketed(const QString &address)
{
    // Every IPv6 address holds a colon; the full check is far dearer.
    return address.contains(u':') && Utils::IsIP6(address) ? u'[' % address % u']' : address;
}

QString SeparatorForm(const QString &path, const ServerBlockFile &file)
{
    if (file.separator == QLatin1StringView("/"))
        return path;
    return QString(path).replace(u'/', file.separator);
}

QString ProjectCertFile(const StartTaskRecord &task, const QString &webhost, const char *fileName)
{
    if (task.in.ssl_auto_cert)
        return task.in.root_dir % QLatin1StringView("/data/ssl/projects/") % webhost % u'/' %
               QLatin1StringView(fileName);
    return task.in.root_dir % QLatin1StringView("/user/ssl/default/") % QLatin1StringView(fileName);
}

QString Quoted(const QString &value)
{
    // One look at each character: most values hold neither.
    if (std::none_of(value.begin(), value.end(), [](QChar c) { return c == u'\\' || c == u'"'; }))
        return u'"' % value % u'"';
    QString quoted = QStringLiteral("\"");
    for (const QChar c : value) {
        if (c == u'\\' || c == u'"')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

namespace {

// Every line already ended by CR LF: no lone CR or LF, and a line end at the very end.
bool InCrLfLines(const QString &text)
{
    const qsizetype size = text.size();
    for (qsizetype at = 0; at < size; ++at) {
        const QChar c = text[at];
        if (c == u'\r') {
            if (at + 1 == size || text[at + 1] != u'\n')
                return false;
            ++at;
        } else if (c == u'\n') {
            return false;
        }
    }
    return size == 0 || text.endsWith(u'\n');
}

} // namespace

QString CrLfLines(const QString &text)
{
    // Most texts come back from an expansion of a text in this form already.
    if (InCrLfLines(text))
        return text;
    QString lines;
    lines.reserve(text.size() + 2);
    const qsizetype size = text.size();
    qsizetype start = 0;
    for (qsizetype at = 0; at <= size; ++at) {
        if (at < size && text[at] != u'\n' && text[at] != u'\r')
            continue;
        if (at == size && start == size)
            break;
        lines += QStringView(text).sliced(start, at - start);
        lines += QLatin1StringView("\r\n");
        if (at + 1 < size && text[at] == u'\r' && text[at + 1] == u'\n')
            ++at;
        start = at + 1;
    }
    return lines;
}

QString DefaultsThenHosts(const ServerBlockFile &file)
{
    return file.defaults.Text() % QLatin1StringView("\r\n") % TrimmedView(file.hosts.Text());
}

void ReplacePlaceholder(QString &text, const char *placeholder, const QString &generated)
{
    text = StrUtilsEx::Replace(text, QString::fromLatin1(placeholder), generated,
                               StrUtilsEx::rfReplaceAll | StrUtilsEx::rfIgnoreCase);
}

namespace {

// Whether the text holds the placeholder in any letter case, as Str_PosBool finds it, without an
// upper-cased copy of the whole text, which a generator before may have made large.
bool HoldsPlaceholder(const QString &text, const char *placeholder)
{
    const QString wanted = AnsiUpperCase(QString::fromLatin1(placeholder));
    // The upper case keeps every character in its place and makes "}" of no other: a match ends there.
    for (qsizetype at = text.indexOf(u'{'); at >= 0 && at + wanted.size() <= text.size();
         at = text.indexOf(u'{', at + 1))
        if (text[at + wanted.size() - 1] == u'}' &&
            AnsiUpperCase(QStringView(text).sliced(at, wanted.size())) == wanted)
            return true;
    return false;
}

} // namespace

bool FillServerBlocks(const StartTaskRecord &task, ServerBlockFile &file, QString &text)
{
    if (task.module_ips.isEmpty())
        return true;
    if (HoldsPlaceholder(text, "{caddy_hosts}"))
        Make_Caddy_Hosts(task, file, text);
    if (HoldsPlaceholder(text, "{nginx_hosts}") && !Make_Nginx_Hosts(task, file, text))
        return false;
    if (HoldsPlaceholder(text, "{apache_hosts}") && !Make_Apache_Hosts(task, file, text))
        return false;
    return true;
}

} // namespace Tarn::Launcher
