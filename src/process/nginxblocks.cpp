/*
 * Builds the nginx server blocks for the domains of one start and puts them into the configuration
 * text in place of {nginx_hosts}. Make_Nginx_Hosts first gathers the text each domain includes,
 * then AddDomain writes the domain's environment file and appends its block to file.hosts, and
 * AddDefaultServer finally fills file.defaults from the listens held by the run. One
 * ServerBlockRun serves all these steps, so the default server has to come after the domain loop.
 * A failed environment file ends the work with false and leaves the caller's text unchanged.
 */
#include "core/strutilsex.h"
#include "process/serverblocks.h"
#include "process/starttask.h"

namespace Tarn::Launcher {

namespace {

// Directive names padded so that every value starts in column 34.
const QString Listen = QStringLiteral("    listen                       ");
const QString BackendIp = QStringLiteral("    set $backend_ip              ");
const QString BackendPort = QStringLiteral("    set $backend_port            ");
const QString ServerName = QStringLiteral("    server_name                  ");
// The constants that take a path end with an opening quote; the code that appends the path must
// close it with a quote and a semicolon.
const QString Root = QStringLiteral("    root                         '");
const QString Certificate = QStringLiteral("    ssl_certificate              '");
const QString CertificateKey = QStringLiteral("    ssl_certificate_key          '");
const QString AccessLog = QStringLiteral("    access_log                   '");
const QString ErrorLog = QStringLiteral("    error_log                    '");

const char *KindFile(BlockKind kind)
{
    switch (kind) {
    case BlockKind::Php:
        return "host_php.conf";
    case BlockKind::Proxy:
        return "host_proxy.conf";
    // Static leaves the switch and shares the return below it, which also gives the function a
    // result for a value outside the enumeration.
    case BlockKind::Static:
        break;
    }
    return "host_static.conf";
}

QString ModuleConf(const StartTaskRecord &task)
{
    return task.in.root_dir % QLatin1StringView("/modules/") % task.in.ModuleName %
           QLatin1StringView("/conf/");
}

// The listen lines of one port, trimmed: the first line loses its indent, the last its line end.
QString ListenText(ServerBlockRun &run, const ServerBlockDomain &domain, bool tls)
{
    QString text;
    for (const QString &key : run.AddListens(domain, tls))
        text += Listen % key % (tls ? QLatin1StringView(" ssl;") : QLatin1StringView(";")) %
                QLatin1StringView("\r\n");
    return Trim(text);
}

// conf: the module's configuration folder, as ModuleConf gives it.
bool AddDomain(const StartTaskRecord &task, ServerBlockRun &run, ServerBlockFile &file,
               const ServerBlockDomain &domain, const QString &included, const QString &conf)
{
    const QString httpListen = ListenText(run, domain, false);
    const QString httpsListen = domain.tls ? ListenText(run, domain, true) : QString();

    // Each variable becomes a fastcgi_param line with its value passed through Quoted. A domain
    // without variables still gets its WriteHostFile call.
    ServerBlockLines envLines;
    for (const auto &[name, value] : domain.envs)
        envLines << QLatin1StringView("        fastcgi_param  ") % name % u' ' % Quoted(value) % u';';
    if (!run.WriteHostFile(conf % QLatin1StringView("env/") % domain.webhost % QLatin1StringView(".conf"),
                           envLines.Text(), file))
        return false;

    file.hosts << QStringLiteral("server {");
    // Both parts are needed: a domain with an address but no port gets neither set line.
    if (!domain.backendAddress.isEmpty() && !domain.backendPort.isEmpty()) {
        // A bare IPv6 address would end at its first colon in the upstream address.
        const QString address =
            domain.kind == BlockKind::Proxy ? Bracketed(domain.backendAddress) : domain.backendAddress;
        file.hosts << BackendIp % address % u';' << BackendPort % domain.backendPort % u';';
    }
    file.hosts << QLatin1StringView("    ") % httpListen;
    // Empty for a domain without TLS, and also when the run returned no listen keys; a line
    // holding only the indent is not written.
    if (!httpsListen.isEmpty())
        file.hosts << QLatin1StringView("    ") % httpsListen;
    // The separating space is added only when aliases exist, so a domain without them gives its
    // name followed directly by the semicolon.
    const QString aliases = Trim(domain.aliases.join(u' '));
    file.hosts << ServerName % domain.webhost %
                      (aliases.isEmpty() ? QLatin1StringView() : QLatin1StringView(" ")) % aliases % u';';
    file.hosts << Root % SeparatorForm(domain.webRoot, file) % QLatin1StringView("';");
    if (domain.tls) {
        // Certificate and key fall back separately: a domain that sets only its certificate file
        // still gets the project's cert.key.
        const QString cert =
            domain.certFile.isEmpty() ? ProjectCertFile(task, domain.webhost, "cert.crt") : domain.certFile;
        const QString key =
            domain.keyFile.isEmpty() ? ProjectCertFile(task, domain.webhost, "cert.key") : domain.keyFile;
        file.hosts << Certificate % SeparatorForm(cert, file) % QLatin1StringView("';")
                   << CertificateKey % SeparatorForm(key, file) % QLatin1StringView("';");
    }
    // The path stops before the suffix so that both logs share it: webhost example.test gives
    // example.test_access.log and example.test_error.log under logs/domains.
    const QString logs =
        SeparatorForm(task.in.root_dir % QLatin1StringView("/logs/domains/") % domain.webhost, file);
    file.hosts << AccessLog % logs % QLatin1StringView("_access.log' combined if=$loggable;")
               << ErrorLog % logs % QLatin1StringView("_error.log' {log_level};");
    file.hosts << included << QLatin1StringView("}");
    return true;
}

void AddDefaultServer(const StartTaskRecord &task, const ServerBlockRun &run, ServerBlockFile &file)
{
    // All default listens go into a single server block, so its certificate lines are written even
    // when no listen line carries ssl.
    QStringList listen;
    for (const auto &entry : run.HttpListen())
        listen << Listen + entry.first + QStringLiteral(" default_server;");
    for (const auto &entry : run.HttpsListen())
        listen << Listen + entry.first + QStringLiteral(" ssl default_server;");
    for (const ServerBlockRun::DefaultListen &entry : run.ProgramPortListens())
        listen << Listen + entry.key +
                      (entry.tls ? QStringLiteral(" ssl default_server;")
                                 : QStringLiteral(" default_server;"));
    file.defaults << QString() << QStringLiteral("server {") << listen
                  << Certificate + SeparatorForm(file.certFile, file) + QStringLiteral("';")
                  << CertificateKey + SeparatorForm(file.keyFile, file) + QStringLiteral("';")
                  << Root +
                         SeparatorForm(task.in.root_dir + QStringLiteral("/system/public_html/default"),
                                       file) +
                         QStringLiteral("';")
                  << QStringLiteral("    location / {")
                  << QStringLiteral("                                 try_files $uri $uri/ /index.html =404;")
                  << QStringLiteral("    }") << QStringLiteral("}");
}

} // namespace

bool Make_Nginx_Hosts(const StartTaskRecord &task, ServerBlockFile &file, QString &text)
{
    ServerBlockRun run(task, file, "nginx");
    // The included text: the override's lines, else the module's kind file, expanded for the domain.
    const QString conf = ModuleConf(task);
    // Only domains without an override are listed here, so the files can be expanded in one call.
    QList<QPair<QString, QString>> kindFiles;
    for (const ServerBlockDomain &domain : run.Domains())
        if (domain.overrideText.isEmpty())
            kindFiles.append({conf + QLatin1String(KindFile(domain.kind)), domain.key});
    const QStringList kindTexts = run.ExpandedFiles(kindFiles);
    // Counts only the domains that take a kind file, and relies on kindTexts following the order
    // of kindFiles. With domains A, B and C where A has an override, B takes text 0 and C text 1.
    // Both loops must therefore test overrideText alike and walk the domains in the same order.
    qsizetype kind = 0;
    for (const ServerBlockDomain &domain : run.Domains()) {
        const QString &included = domain.overrideText.isEmpty() ? kindTexts[kind++] : domain.overrideText;
        if (!AddDomain(task, run, file, domain, included, conf))
            return false;
    }
    AddDefaultServer(task, run, file);
    ReplacePlaceholder(text, "{nginx_hosts}", DefaultsThenHosts(file));
    return true;
}

} // namespace Tarn::Launcher
