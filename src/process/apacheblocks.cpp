/*
 * Turns a project's domains into the Apache configuration that replaces {apache_hosts}. Each
 * domain first gets its environment and custom include files written or removed, then one macro
 * call for its plain endpoints and, with TLS, a second one. The run gathers the listen endpoints
 * along the way, so the Listen lines and default hosts are made only after the last domain. A file
 * that cannot be written or removed ends the work with false and leaves the text as it was, though
 * files handled earlier stay changed.
 */
#include "core/strutilsex.h"
#include "process/serverblocks.h"
#include "process/starttask.h"

namespace Tarn::Launcher {

namespace {

// Names of the Apache macros for one kind of host: one for the plain endpoints, one for the TLS
// endpoints.
struct MacroPair
{
    const char *plain;
    const char *tls;
};

MacroPair MacrosOf(BlockKind kind)
{
    switch (kind) {
    case BlockKind::Php:
        return {"Host_PHP", "Host_PHP_SSL"};
    case BlockKind::Proxy:
        return {"Host_Proxy", "Host_Proxy_SSL"};
    case BlockKind::Static:
        // Leaves the switch for the static pair below, which also serves a value outside the
        // enumeration.
        break;
    }
    return {"Host_Static", "Host_Static_SSL"};
}

QString HostFile(const StartTaskRecord &task, const char *folder, const QString &webhost)
{
    return task.in.root_dir % QLatin1StringView("/modules/") % task.in.ModuleName %
           QLatin1StringView("/conf/") % QLatin1StringView(folder) % u'/' % webhost %
           QLatin1StringView(".conf");
}

// A value as Apache's expression parser reads a string: "\\", "%" (variables) and "$" (regex
// references) escaped, control characters as octal escapes, which the parser refuses raw.
QString ExpressionString(const QString &value)
{
    QString escaped;
    for (const QChar c : value) {
        if (c == u'\\' || c == u'%' || c == u'$')
            escaped += u'\\';
        // A tab becomes "\011". The fixed width of three digits keeps a digit that follows in the
        // value from being read as part of the escape.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            escaped += QStringLiteral("\\%1").arg(c.unicode(), 3, 8, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped;
}

// The environment include file, written when the domain has variables and removed when it has none,
// so that a variable taken out of the project stops applying.
bool WriteEnvFile(const StartTaskRecord &task, const ServerBlockRun &run, const ServerBlockFile &file,
                  const ServerBlockDomain &domain)
{
    const QString path = HostFile(task, "env", domain.webhost);
    if (domain.envs.isEmpty())
        return run.RemoveHostFile(path);
    ServerBlockLines lines;
    for (const auto &[name, value] : domain.envs) {
        const QLatin1StringView head("ProxyFCGISetEnvIf  \"true\" ");
        // "!" before the name unsets the variable instead of setting it to an empty string. The
        // condition "true" makes the directive apply to every request.
        if (value.isEmpty())
            lines << head % u'!' % name;
        else
            lines << head % name % u' ' % Quoted(ExpressionString(value));
    }
    return run.WriteHostFile(path, lines.Text(), file);
}

bool AddDomain(const StartTaskRecord &task, ServerBlockRun &run, ServerBlockFile &file,
               const ServerBlockDomain &domain)
{
    const QString httpEndpoints = run.AddListens(domain, false).join(u' ');
    // An empty list is what later tells that the domain gets no TLS host.
    const QString httpsEndpoints = domain.tls ? run.AddListens(domain, true).join(u' ') : QString();
    const QString aliases = Trim(domain.aliases.join(u' '));
    // The aliases do not include the main name here; it travels as a macro argument of its own and
    // stands in for the aliases only when there are none.
    const QString names = aliases.isEmpty() ? domain.webhost : aliases;
    const QString cert =
        domain.certFile.isEmpty() ? ProjectCertFile(task, domain.webhost, "cert.crt") : domain.certFile;
    const QString key =
        domain.keyFile.isEmpty() ? ProjectCertFile(task, domain.webhost, "cert.key") : domain.keyFile;

    const QString &override = domain.overrideText;
    if (!WriteEnvFile(task, run, file, domain))
        return false;
    const QString custom = HostFile(task, "custom", domain.webhost);
    // Without an override an earlier custom file is removed, so its text stops applying. Failure
    // on either branch returns before a host line is added.
    if (override.isEmpty() ? !run.RemoveHostFile(custom) : !run.WriteHostFile(custom, override, file))
        return false;

    const MacroPair macros = MacrosOf(domain.kind);
    QString backendTail;
    // Macro arguments are matched by position and number, so address and port are added together
    // or not at all.
    if (!domain.backendAddress.isEmpty() && !domain.backendPort.isEmpty()) {
        // A bare IPv6 address would end at its first colon in the proxied URL.
        const QString address =
            domain.kind == BlockKind::Proxy ? Bracketed(domain.backendAddress) : domain.backendAddress;
        backendTail = u' ' % Quoted(address) % u' ' % Quoted(domain.backendPort);
    }
    const QString webRoot = SeparatorForm(domain.webRoot, file);
    const QString quotedNames = Quoted(names);
    const QString quotedRoot = Quoted(webRoot);
    // The order of the arguments is fixed by the macro's definition: main name, endpoints, names,
    // root, then the backend if there is one.
    file.hosts << QLatin1StringView("Use ") % QLatin1StringView(macros.plain) % u' ' % domain.webhost % u' ' %
                      Quoted(httpEndpoints) % u' ' % quotedNames % u' ' % quotedRoot % backendTail;
    if (httpsEndpoints.isEmpty())
        return true;
    QString certLine;
    QString keyLine;
    if (cert.compare(QLatin1StringView("acme"), Qt::CaseInsensitive) == 0) {
        // The certificate must cover the main name as well as the aliases.
        certLine =
            QStringLiteral("MDomain ") + domain.webhost + (aliases.isEmpty() ? QString() : u' ' + aliases);
        // Commented out, the line has no effect but still fills its place, so the macro receives
        // the same number of arguments as with certificate files.
        keyLine = QStringLiteral("#SSLCertificateKeyFile  ") + SeparatorForm(key, file);
    } else {
        certLine = QLatin1StringView("SSLCertificateFile     ") % SeparatorForm(cert, file);
        keyLine = QLatin1StringView("SSLCertificateKeyFile  ") % SeparatorForm(key, file);
    }
    // Key and certificate are passed as whole directives, the key first, between the root and the
    // backend.
    file.hosts << QLatin1StringView("Use ") % QLatin1StringView(macros.tls) % u' ' % domain.webhost % u' ' %
                      Quoted(httpsEndpoints) % u' ' % quotedNames % u' ' % quotedRoot % u' ' %
                      Quoted(keyLine) % u' ' % Quoted(certLine) % backendTail;
    return true;
}

void AddDefaults(const ServerBlockRun &run, ServerBlockFile &file)
{
    // Each endpoint gets its Listen line here rather than in AddDomain.
    for (const auto &entry : run.HttpListen())
        file.defaults << QStringLiteral("Listen ") + entry.first;
    for (const auto &entry : run.HttpsListen())
        file.defaults << QStringLiteral("Listen ") + entry.first;
    // The default hosts take the domains' endpoints and those of the listening addresses on the
    // program-wide ports.
    QStringList http;
    QStringList https;
    for (const auto &entry : run.HttpListen())
        http << entry.first;
    for (const auto &entry : run.HttpsListen())
        https << entry.first;
    for (const ServerBlockRun::DefaultListen &listen : run.ProgramPortListens()) {
        file.defaults << QStringLiteral("Listen ") + listen.key;
        (listen.tls ? https : http) << listen.key;
    }
    // Without endpoints the default host is left out, as it would have no address to serve.
    if (!http.isEmpty())
        file.defaults << QStringLiteral("Use Host_Default ") + Quoted(http.join(u' '));
    // Unlike the TLS hosts of the domains, this macro takes bare paths, with the certificate
    // before the key.
    if (!https.isEmpty())
        file.defaults << QStringLiteral("Use Host_Default_SSL ") + Quoted(https.join(u' ')) + u' ' +
                             Quoted(SeparatorForm(file.certFile, file)) + u' ' +
                             Quoted(SeparatorForm(file.keyFile, file));
}

} // namespace

bool Make_Apache_Hosts(const StartTaskRecord &task, ServerBlockFile &file, QString &text)
{
    ServerBlockRun run(task, file, "apache");
    for (const ServerBlockDomain &domain : run.Domains())
        if (!AddDomain(task, run, file, domain))
            return false;
    // Has to follow the loop: before it, the run does not yet hold the endpoints of the domains.
    AddDefaults(run, file);
    ReplacePlaceholder(text, "{apache_hosts}", DefaultsThenHosts(file));
    return true;
}

} // namespace Tarn::Launcher
