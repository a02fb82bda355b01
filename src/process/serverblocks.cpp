#include "process/serverblocks.h"

#include "catalogue/catalogfolders.h"
#include "catalogue/generate.h"
#include "catalogue/placeholders.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runonmain.h"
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
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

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

bool IsVariableName(const QString &name)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*")));
    return pattern.match(name).hasMatch();
}

// An address without a zone suffix: the suffix is free text after "%".
bool IsPlainAddress(const QString &text)
{
    return Utils::IsIP(text) || (Utils::IsIP6(text) && !text.contains(u'%'));
}

// The checks of the values that name files or reach the servers' own syntax.
class DomainChecks
{
public:
    explicit DomainChecks(const QString &domainPattern) : fPattern(domainPattern) {}

    bool IsName(const QString &name) const { return fPattern.Matches(name); }
    // A name of labels: no empty label, so no leading or trailing dot and no "..".
    bool IsHostName(const QString &name) const
    {
        return IsName(name) && !name.split(u'.').contains(QString());
    }
    bool IsAlias(const QString &alias) const
    {
        return IsPlainAddress(alias) || IsName(alias.startsWith(QLatin1String("*.")) ? alias.mid(2) : alias);
    }
    bool IsBackend(const QString &backend) const { return IsPlainAddress(backend) || IsName(backend); }

private:
    Utils::TValidPattern fPattern;
};

// The key stays a literal: as a pointer it would become a new text for every lookup.
template <std::size_t N> QString Text(const TAssoc &domain, const char (&key)[N])
{
    return ChildValue(domain, key).ToString();
}

QStringList DomainAddresses(const StartTaskRecord &task, const TAssoc &domain)
{
    QStringList addresses = task.module_ips;
    const QString bind = Text(domain, "bind_ip");
    if (bind.isEmpty())
        return addresses;
    for (const QString &part : bind.split(u' ')) {
        const QString address = WithoutZone(part);
        if (IsAddress(address) && !addresses.contains(address))
            addresses << address;
    }
    return addresses;
}

// The block kind and backend; the proxy wins over PHP.
void SetKind(ServerBlockDomain &host, const TAssoc &domain, const PhpBackendMap &php)
{
    const QString engine = Text(domain, "php_engine");
    if (!engine.isEmpty() && php.contains(engine)) {
        host.kind = BlockKind::Php;
        const QStringList parts = php.value(engine).split(u' ');
        if (parts.size() == 2) {
            host.backendAddress = parts[0];
            host.backendPort = parts[1];
        }
    }
    const QString backendIp = Text(domain, "backend_ip");
    const QString backendPort = Text(domain, "backend_port");
    if (ChildValue(domain, "backend_enabled").ToBool() && !backendIp.isEmpty() && !backendPort.isEmpty()) {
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

// Whether the regular file holds exactly these bytes. Read with the system's own calls and compared
// piece by piece: every start compares each domain's files, and a file object's metadata queries and a
// copy of the content would cost as much again.
bool Holds(const QByteArray &native, const QByteArray &bytes)
{
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st = {};
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == bytes.size();
    char piece[4096];
    for (qsizetype compared = 0; same && compared < bytes.size();) {
        const ssize_t got = ::read(fd, piece, size_t(qMin<qsizetype>(sizeof piece, bytes.size() - compared)));
        if (got < 0 && errno == EINTR)
            continue;
        same = got > 0 && std::memcmp(piece, bytes.constData() + compared, size_t(got)) == 0;
        compared += got;
    }
    ::close(fd);
    return same;
}

// What a per-host file held when it was last compared: while its status stays the same, the bytes
// with this hash are there without reading them.
struct KnownContent
{
    Platform::TFileStamp stamp;
    size_t hash = 0;
};

struct KnownContents
{
    QMutex lock;
    QHash<QString, KnownContent> byPath;
};

KnownContents &Known()
{
    static KnownContents known;
    return known;
}

// Replaces the file through a temporary copy beside it and a rename, unless it holds these bytes
// already. Not flushed to the disk: every start writes the file anew, and for hundreds of domains the
// flushes would cost seconds. Owner-only, since the variables of a project may hold secrets.
QString ReplaceRegenerated(const QString &path, const QByteArray &bytes)
{
    const QByteArray native = QFile::encodeName(path);
    const std::int64_t now = Platform::StampClock();
    const std::optional<Platform::TFileStamp> stamp = Platform::StampOf(native);
    const size_t hash = qHash(bytes);
    KnownContents &known = Known();
    if (stamp && stamp->IsFile()) {
        const QMutexLocker locker(&known.lock);
        const auto content = known.byPath.constFind(path);
        if (content != known.byPath.constEnd() && content->stamp == *stamp && content->hash == hash)
            return QString();
    }
    if (Holds(native, bytes)) {
        if (stamp && stamp->IsFile() && Platform::Settled(*stamp, now)) {
            const QMutexLocker locker(&known.lock);
            known.byPath.insert(path, {*stamp, hash});
        }
        return QString();
    }
    {
        const QMutexLocker locker(&known.lock);
        known.byPath.remove(path);
    }
    return ReplaceByTempCopy(native, bytes, 0600, false);
}

DomainNotice VariableNotice(const QString &domain, const QString &name)
{
    return {domain, QStringLiteral(" (envs: ") + name + u')', true};
}

void AddEnvs(ServerBlockDomain &host, const TAssoc &domain, QList<DomainNotice> &notices, const QString &key)
{
    const TAssoc &envs = ChildOrEmpty(domain, "envs");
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
    explicit OverrideFolders(const QString &server) : fServer(server) {}

    // The path of the domain's override file, "" when its folder's listing holds none.
    QString FilePath(const ServerBlockDomain &host)
    {
        auto folder = fFolders.constFind(host.baseDir);
        if (folder == fFolders.constEnd())
            folder = fFolders.insert(
                host.baseDir,
                Catalogue::FixedNameFolder(host.baseDir, QStringLiteral(".cvn")).Folder(fServer));
        const QString name = host.webhost + QStringLiteral(".conf");
        if (!*folder || ((*folder)->Listed() && !(*folder)->Has(name)))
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
    const PhpBackendMap php = FillPhpBackends(domains, task.in.ModuleName);
    const DomainChecks checks(task.in.domain_pattern);
    QList<DomainNotice> notices;
    for (const TAssocEntry &entry : domains.All()) {
        const Variant &key = entry.Key;
        const TAssoc &domain = *entry.Value;
        const QString engine = Text(domain, "php_engine");
        if ((!engine.isEmpty() && !php.contains(engine)) || !IsServedDomain(domain, task.in.ModuleName))
            continue;
        ServerBlockDomain host;
        host.key = key.ToString();
        host.webhost = Text(domain, "webhost");
        host.baseDir = Text(domain, "base_dir");
        host.webRoot = Text(domain, "web_root");
        host.addresses = DomainAddresses(task, domain);
        host.httpPort = Text(domain, "http_port");
        host.httpsPort = Text(domain, "https_port");
        host.tls = ChildValue(domain, "tls_enabled").ToBool();
        for (const TAssocEntry &alias : ChildOrEmpty(domain, "host_aliases").All())
            host.aliases << alias.Value->Val().ToString();
        host.certFile = Text(domain, "tls_cert_file");
        host.keyFile = Text(domain, "tls_key_file");
        SetKind(host, domain, php);
        if (const QString failing = FailingKey(host, checks); !failing.isEmpty()) {
            notices.append({key.ToString(), QStringLiteral(" (") + failing + u')', false});
            continue;
        }
        AddEnvs(host, domain, notices, key.ToString());
        fDomains.append(std::move(host));
    }
    LogNotices(task, notices);

    QList<QPair<QString, QString>> overrides;
    QList<ServerBlockDomain *> overridden;
    OverrideFolders folders(QString::fromLatin1(server));
    for (ServerBlockDomain &host : fDomains) {
        if (const QString path = folders.FilePath(host); !path.isEmpty()) {
            overrides.append({path, host.webhost});
            overridden.append(&host);
        }
    }
    const QList<QStringList> lines = ExpandedFiles(overrides);
    for (qsizetype i = 0; i < overridden.size(); ++i)
        overridden[i]->overrideLines = lines[i];
}

QStringList ServerBlockRun::AddListens(const ServerBlockDomain &domain, bool tls)
{
    QList<QPair<QString, QString>> &set = tls ? fHttps : fHttp;
    QStringList keys;
    for (const QString &address : domain.addresses) {
        const QString key = AddressKey(address, tls ? domain.httpsPort : domain.httpPort);
        if (!Has(set, key))
            set.append({key, Bracketed(address)});
        keys << key;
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

QList<QStringList> ServerBlockRun::ExpandedFiles(const QList<QPair<QString, QString>> &files) const
{
    QHash<QString, std::optional<QString>> read; // kind files are shared by many domains
    QList<std::optional<QString>> texts;
    for (const auto &[path, context] : files) {
        auto known = read.constFind(path);
        if (known == read.constEnd()) {
            std::optional<QString> text;
            try {
                if (QFile::exists(path))
                    text = CrLfText(TextLines(Catalogue::ReadInEncoding(path, fFile.encoding)));
            } catch (const std::exception &) {
            }
            known = read.insert(path, text);
        }
        texts << *known;
    }
    QList<QStringList> lines;
    RunOnMain([&] {
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (!texts[i])
                continue;
            try {
                texts[i] = Env::Cfg(files[i].second, fFile.separator, *texts[i], true, false);
            } catch (const std::exception &) {
            }
        }
    });
    for (const std::optional<QString> &text : texts)
        lines << (text ? TextLines(*text) : QStringList());
    return lines;
}

void ServerBlockRun::SkipVariable(const ServerBlockDomain &domain, const QString &name) const
{
    LogNotices(fTask, {VariableNotice(domain.key, name)});
}

bool ServerBlockRun::WriteHostFile(const QString &path, const QStringList &lines,
                                   const ServerBlockFile &file) const
{
    const QString failure =
        ReplaceRegenerated(path, Catalogue::EncodeInEncoding(CrLfText(lines), file.encoding));
    if (!failure.isEmpty())
        return Report(fTask, path, Plain(failure), LangKey("err_failed_save_tmp_file"));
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
    return Utils::IsIP6(address) ? u'[' + address + u']' : address;
}

QString SeparatorForm(const QString &path, const ServerBlockFile &file)
{
    return QString(path).replace(u'/', file.separator);
}

QString ProjectCertFile(const StartTaskRecord &task, const QString &webhost, const char *fileName)
{
    if (task.in.ssl_auto_cert)
        return task.in.root_dir + QStringLiteral("/data/ssl/projects/") + webhost + u'/' +
               QLatin1String(fileName);
    return task.in.root_dir + QStringLiteral("/user/ssl/default/") + QLatin1String(fileName);
}

QString Quoted(const QString &value)
{
    if (!value.contains(u'\\') && !value.contains(u'"'))
        return u'"' + value + u'"';
    QString quoted = QStringLiteral("\"");
    for (const QChar c : value) {
        if (c == u'\\' || c == u'"')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

QString CrLfText(const QStringList &lines)
{
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + 2;
    QString text;
    text.reserve(size);
    for (const QString &line : lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return text;
}

QStringList TextLines(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(lineBreak);
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString DefaultsThenHosts(const ServerBlockFile &file)
{
    return CrLfText(file.defaults) + QStringLiteral("\r\n") + Trim(CrLfText(file.hosts));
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
    for (qsizetype at = text.indexOf(u'{'); at >= 0 && at + wanted.size() <= text.size();
         at = text.indexOf(u'{', at + 1))
        if (AnsiUpperCase(QStringView(text).sliced(at, wanted.size())) == wanted)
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
