/*
 * Turns the domains of a module start into Caddyfile text and puts it in place of the
 * {caddy_hosts} placeholder. Each domain adds an environment snippet, an HTTP site block and, with
 * tls set, an HTTPS site block to file.hosts, and registers its listens with the run. The default
 * blocks come from those listens, so they are made after the last domain, yet they stand first in
 * the text.
 */
#include "core/strutilsex.h"
#include "process/serverblocks.h"
#include "process/starttask.h"

#include <optional>

namespace Tarn::Launcher {

namespace {

const char *KindName(BlockKind kind)
{
    // No default label, so a compiler can warn when a new BlockKind is not handled; Static leaves
    // the switch and shares the final return.
    switch (kind) {
    case BlockKind::Php:
        return "host_php";
    case BlockKind::Proxy:
        return "host_proxy";
    case BlockKind::Static:
        break;
    }
    return "host_static";
}

// A value as one Caddyfile token: plain when it holds nothing that ends or starts a token, else in
// double quotes. Inside them Caddy reads only \" as an escape and keeps every other backslash, so a
// backslash before a quote or at the end cannot be written there: such a value goes between backticks,
// which Caddy reads raw. Nothing when neither form can hold it.
std::optional<QString> CaddyToken(const QString &value)
{
    // An empty value is not plain: written bare it would vanish from the line, so it ends up as a
    // pair of double quotes.
    bool plain = !value.isEmpty();
    for (const QChar c : value)
        if (c.isSpace() || c == u'"' || c == u'{' || c == u'}' || c == u'#' || c == u'\\' || c == u'`')
            plain = false;
    if (plain)
        return value;
    if (!value.endsWith(u'\\') && !value.contains(QLatin1String("\\\""))) {
        QString quoted = value;
        return u'"' + quoted.replace(u'"', QLatin1String("\\\"")) + u'"';
    }
    if (!value.contains(u'`'))
        return u'`' + value + u'`';
    // Reached, for example, by a value that holds a backtick and ends in a backslash; the caller
    // then leaves the variable out.
    return std::nullopt;
}

QString SiteAddresses(const ServerBlockDomain &domain, const QString &port)
{
    // Caddy takes several addresses for one block, parted by commas: a.test on port 8080 starts
    // the list as a.test:8080, and the aliases follow with the same port.
    QString list = domain.webhost % u':' % port;
    for (const QString &alias : domain.aliases)
        list += QLatin1StringView(", ") % Bracketed(alias) % u':' % port;
    return list;
}

QString BindLine(const ServerBlockDomain &domain)
{
    QString line = QStringLiteral("    bind");
    for (const QString &address : domain.addresses)
        line += u' ' % address;
    return line;
}

// The certificate and key texts of the tls line: "acme" asks for none, "internal" for Caddy's own.
QPair<QString, QString> TlsTexts(const StartTaskRecord &task, const ServerBlockDomain &domain)
{
    // The lower-case copy serves the comparisons only; a path keeps its case in certText.
    const QString cert = domain.certFile.toLower();
    QString certText = domain.certFile;
    if (domain.certFile.isEmpty())
        certText = ProjectCertFile(task, domain.webhost, "cert.crt");
    else if (cert == QLatin1String("acme"))
        certText.clear();
    else if (cert == QLatin1String("internal"))
        certText = QStringLiteral("internal");
    // The certificate setting decides for the key too. With "acme" and an empty keyFile the key
    // text is still a path, which does no harm: the caller wants both texts filled before it
    // writes a tls line.
    QString keyText = domain.keyFile;
    if (domain.keyFile.isEmpty())
        keyText = ProjectCertFile(task, domain.webhost, "cert.key");
    else if (cert == QLatin1String("acme"))
        keyText.clear();
    else if (cert == QLatin1String("internal"))
        keyText = QStringLiteral("internal");
    return {certText, keyText};
}

void AddDomain(const StartTaskRecord &task, ServerBlockRun &run, ServerBlockFile &file,
               const ServerBlockDomain &domain)
{
    run.AddListens(domain, false);
    if (domain.tls)
        run.AddListens(domain, true);
    const QString &override = domain.overrideText;

    // The snippet is written even when it has no variables, so its name exists for every domain.
    file.hosts << QLatin1StringView("(env_") % domain.webhost % QLatin1StringView(") {");
    for (const auto &[name, value] : domain.envs) {
        if (const std::optional<QString> token = CaddyToken(value))
            file.hosts << QLatin1StringView("    env  ") % name % u' ' % *token;
        else
            run.SkipVariable(domain, name);
    }
    file.hosts << QLatin1StringView("}");

    const QString root = QLatin1StringView("    root * ") % SeparatorForm(domain.webRoot, file);
    // An override replaces the whole import line and goes in as it stands, in both the HTTP and
    // the HTTPS block.
    const QString included = override.isEmpty()
                                 ? QLatin1StringView("    import ") %
                                       QLatin1StringView(KindName(domain.kind)) % u' ' % domain.webhost %
                                       u' ' % domain.backendAddress % u' ' % domain.backendPort
                                 : override;
    const QString bind = BindLine(domain);
    file.hosts << SiteAddresses(domain, domain.httpPort) % QLatin1StringView(" {") << bind << root << included
               << QLatin1StringView("}");
    if (!domain.tls)
        return;
    file.hosts << SiteAddresses(domain, domain.httpsPort) % QLatin1StringView(" {") << bind;
    const auto [cert, key] = TlsTexts(task, domain);
    // Without a tls line, as for "acme", Caddy's automatic HTTPS obtains the certificate.
    if (!cert.isEmpty() && !key.isEmpty()) {
        if (cert == QLatin1String("internal"))
            file.hosts << QLatin1StringView("    tls internal");
        else
            file.hosts << QLatin1StringView("    tls ") % SeparatorForm(cert, file) % u' ' %
                              SeparatorForm(key, file);
    }
    file.hosts << root << included << QLatin1StringView("}");
}

void AddDefaultBlock(ServerBlockFile &file, const QString &key, const QString &address, bool tls)
{
    // A default block answers for a listen and not for one domain, so it takes the certificate
    // pair of the file record.
    file.defaults << key + QStringLiteral(" {") << QStringLiteral("    bind ") + address;
    if (tls)
        file.defaults << QStringLiteral("    tls ") + SeparatorForm(file.certFile, file) + u' ' +
                             SeparatorForm(file.keyFile, file);
    file.defaults << QStringLiteral("    import host_default") << QStringLiteral("}");
}

} // namespace

void Make_Caddy_Hosts(const StartTaskRecord &task, ServerBlockFile &file, QString &text)
{
    ServerBlockRun run(task, file, "caddy");
    for (const ServerBlockDomain &domain : run.Domains())
        AddDomain(task, run, file, domain);

    for (const auto &[key, address] : run.HttpListen())
        AddDefaultBlock(file, key, address, false);
    for (const auto &[key, address] : run.HttpsListen())
        AddDefaultBlock(file, key, address, true);
    for (const ServerBlockRun::DefaultListen &listen : run.ProgramPortListens())
        AddDefaultBlock(file, listen.key, listen.address, listen.tls);

    // Trimming both parts leaves one CR LF between them. Keep the type QString: the % operator
    // gives a builder that may refer to temporaries, which auto would let outlive them.
    const QString generated =
        TrimmedView(file.defaults.Text()) % QLatin1StringView("\r\n") % TrimmedView(file.hosts.Text());
    ReplacePlaceholder(text, "{caddy_hosts}", generated);
}

} // namespace Tarn::Launcher
