#pragma once

// The web-server server blocks of a module's configuration file: "{caddy_hosts}", "{nginx_hosts}" and
// "{apache_hosts}" become one block (or macro use) per listen address and per served domain, and the
// Nginx and Apache forms also write per-host files into the module's folder. This header holds what the
// three generators share: the file they write into, the served domains as they are written, and the
// reading, expansion and writing of the per-host texts.

#include "process/phpbackends.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringBuilder>
#include <QStringList>
#include <optional>

namespace Tarn::Launcher {

struct StartTaskRecord;

// Lines of generated text in one text, each ended by CR LF as it is added: the blocks of hundreds of
// domains come to thousands of lines.
class ServerBlockLines
{
public:
    template <typename Line> ServerBlockLines &operator<<(const Line &line)
    {
        fText += line % QLatin1StringView("\r\n"); // one append for the line and its end
        return *this;
    }
    ServerBlockLines &operator<<(const QStringList &lines)
    {
        for (const QString &line : lines)
            *this << line;
        return *this;
    }
    const QString &Text() const { return fText; }
    void Clear() { fText.clear(); }

private:
    QString fText;
};

// The configuration file being generated, as the three generators see it. The two texts are shared by
// the generators of one file and never emptied between them.
struct ServerBlockFile
{
    QString separator; // replaces every "/" of a path written
    QString encoding;  // of the override, kind and per-host files
    QString certFile;  // the module certificate pair
    QString keyFile;
    ServerBlockLines defaults; // the default blocks
    ServerBlockLines hosts;    // the domain blocks
};

// Runs the generators whose placeholder the text holds, Caddy, Nginx, Apache in this order, when the
// module has an address. False when a per-host file could not be written (reported on the command).
bool FillServerBlocks(const StartTaskRecord &task, ServerBlockFile &file, QString &text);

// The generators; each replaces every occurrence of its placeholder, in any letter case.
void Make_Caddy_Hosts(const StartTaskRecord &task, ServerBlockFile &file, QString &text);
bool Make_Nginx_Hosts(const StartTaskRecord &task, ServerBlockFile &file, QString &text);
bool Make_Apache_Hosts(const StartTaskRecord &task, ServerBlockFile &file, QString &text);

enum class BlockKind { Static, Php, Proxy };

// One served domain that gets blocks, with the values the generators write.
struct ServerBlockDomain
{
    QString key; // in the domain copy
    QString webhost;
    QString baseDir;
    QString webRoot;
    // The module's addresses, then the domain's own bind addresses, each once, as they stand before a
    // port (an IPv6 address in square brackets).
    QStringList addresses;
    QString httpPort;
    QString httpsPort;
    bool tls = false;
    QStringList aliases;
    QString certFile; // tls_cert_file and tls_key_file as stored
    QString keyFile;
    QList<QPair<QString, QString>> envs; // variables with a valid name, in natural order of the names
    BlockKind kind = BlockKind::Static;
    QString backendAddress; // as stored (no brackets added); empty without a backend
    QString backendPort;
    // The project's own text for the domain from .cvn/<server>/<webhost>.conf (names found ignoring
    // case), expanded in the domain's context, every line ended by CR LF: nothing when the file is
    // missing or cannot be read, the unexpanded lines when the expansion fails.
    QString overrideText;
};

// One run of a generator: the listen sets it collects and the domains it writes. Creating it fills the
// PHP backend map and checks the domains: a PHP domain without backend is left out silently, a domain
// whose values would break or alter the generated text with an ERROR block in the general log, and a
// variable whose name is not a name with a WARNING.
class ServerBlockRun
{
public:
    ServerBlockRun(const StartTaskRecord &task, const ServerBlockFile &file, const char *server);

    const QList<ServerBlockDomain> &Domains() const { return fDomains; }

    // The listen keys of the domain's addresses on its HTTP (or HTTPS) port, in the order of its
    // addresses; each is added to the HTTP (or HTTPS) listen set unless it is there. Keys keep the order
    // in which they were first added.
    QStringList AddListens(const ServerBlockDomain &domain, bool tls);
    // Listen keys and their address texts (an IPv6 address in brackets).
    const QList<QPair<QString, QString>> &HttpListen() const { return fHttp; }
    const QList<QPair<QString, QString>> &HttpsListen() const { return fHttps; }
    // A listen key on a program-wide port for an address of listen_ips that the listen sets lack.
    struct DefaultListen
    {
        QString key;
        QString address; // an IPv6 address in brackets
        bool tls;
    };
    // For each address of listen_ips: its key on the program-wide HTTP port unless the HTTP listen set
    // holds it, then its key on the HTTPS port unless the HTTPS listen set holds it.
    QList<DefaultListen> ProgramPortListens() const;

    // Files (path, context name of the expansion) read in the file's encoding and expanded, all in one
    // step on the main thread; for each its text, as overrideText is formed. A domain's context is its
    // key: the expansion finds a domain only under it, and an internationalised webhost is not one.
    QStringList ExpandedFiles(const QList<QPair<QString, QString>> &files) const;

    // Leaves a variable of the domain out, with a WARNING naming it.
    void SkipVariable(const ServerBlockDomain &domain, const QString &name) const;

    // Writes a per-host file through a temporary file; false after reporting the failure.
    bool WriteHostFile(const QString &path, const QString &text, const ServerBlockFile &file) const;
    // Removes a per-host file that is no longer needed; false after reporting the failure.
    bool RemoveHostFile(const QString &path) const;

private:
    static bool Has(const QList<QPair<QString, QString>> &set, const QString &key);

    const StartTaskRecord &fTask;
    const ServerBlockFile &fFile;
    QList<ServerBlockDomain> fDomains;
    QList<QPair<QString, QString>> fHttp;
    QList<QPair<QString, QString>> fHttps;
    // The entries of the folders files were removed from, as listed at the first removal; nothing for
    // a folder that could not be listed.
    mutable QHash<QString, std::optional<QSet<QString>>> fEntries;
};

// An address key: "a.b.c.d:port" or "[v6]:port".
QString AddressKey(const QString &address, const QString &port);
// An address as it stands before a port: an IPv6 address in square brackets.
QString Bracketed(const QString &address);
// A path with every "/" replaced by the file's separator.
QString SeparatorForm(const QString &path, const ServerBlockFile &file);
// The certificate (fileName "cert.crt") or key ("cert.key") of a domain that names none: the project
// certificate with ssl_auto_cert, else the installation's default pair.
QString ProjectCertFile(const StartTaskRecord &task, const QString &webhost, const char *fileName);
// A value inside double quotes, with "\" and the quote escaped.
QString Quoted(const QString &value);
// The text's lines, split at CR LF, LF or CR, each ended by CR LF; a line end at the very end starts
// no further line.
QString CrLfLines(const QString &text);
// The default lines, an empty line, then the host lines without the last line end.
QString DefaultsThenHosts(const ServerBlockFile &file);
// Every occurrence of the placeholder, in any letter case, replaced.
void ReplacePlaceholder(QString &text, const char *placeholder, const QString &generated);

} // namespace Tarn::Launcher
