// The server blocks of the three web servers, compared byte for byte: the worked examples, the listen
// and default rules, the block kinds, certificates, override files and per-host files, and the checks
// that keep a project's values from breaking or altering the generated text.

#include "serverblockfixture.h"

#include <QDateTime>
#include <QDirIterator>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

using namespace ServerBlocksTest;

namespace {

// The three empty classes give each web server its own suite name in the test report while sharing
// one fixture. gtest ties a suite name to one class, so a test that runs over several servers
// hangs on ServerBlockFixture itself or on another subclass of it.
class CaddyHosts : public ServerBlockFixture
{
};
class NginxHosts : public ServerBlockFixture
{
};
class ApacheHosts : public ServerBlockFixture
{
};

// Follows one TLS domain with an alias, a PHP backend and a variable through the Caddy text. The
// order is part of what is compared: default blocks for port 80 at both addresses, then for 443,
// then the env snippet, and last the domain's plain and TLS blocks.
TEST_F(CaddyHosts, WorkedExample)
{
    SetModule("caddy-a", "127.0.0.1");
    AddPhp("php-a", "127.0.0.1", "9000");
    TAssoc &domain = AddDomain("example.test");
    domain["bind_ip"].SetVal("::1");
    domain["tls_enabled"].SetVal(true);
    domain["host_aliases"].Add(0, "alias.example.test");
    domain["envs"].Add("APP_ENV", "local");
    domain["php_engine"].SetVal("php-a");
    domain["web_root"].SetVal("/srv/projects/example/public");
    // Two certificate folders are in play: the module's pair goes into the default 443 blocks, the
    // project's pair into the domain's own 443 block. Swapping m and p below would still look
    // plausible, so keep them apart when editing.
    const QString m = root + "/data/ssl/modules/caddy-a/";
    const QString p = root + "/data/ssl/projects/example.test/";
    EXPECT_EQ(Generated("{caddy_hosts}"), Lines({"127.0.0.1:80 {",
                                                 "    bind 127.0.0.1",
                                                 "    import host_default",
                                                 "}",
                                                 "[::1]:80 {",
                                                 "    bind [::1]",
                                                 "    import host_default",
                                                 "}",
                                                 "127.0.0.1:443 {",
                                                 "    bind 127.0.0.1",
                                                 "    tls " + m + "cert.crt " + m + "cert.key",
                                                 "    import host_default",
                                                 "}",
                                                 "[::1]:443 {",
                                                 "    bind [::1]",
                                                 "    tls " + m + "cert.crt " + m + "cert.key",
                                                 "    import host_default",
                                                 "}",
                                                 "(env_example.test) {",
                                                 "    env  APP_ENV local",
                                                 "}",
                                                 "example.test:80, alias.example.test:80 {",
                                                 "    bind 127.0.0.1 [::1]",
                                                 "    root * /srv/projects/example/public",
                                                 "    import host_php example.test 127.0.0.1 9000",
                                                 "}",
                                                 "example.test:443, alias.example.test:443 {",
                                                 "    bind 127.0.0.1 [::1]",
                                                 "    tls " + p + "cert.crt " + p + "cert.key",
                                                 "    root * /srv/projects/example/public",
                                                 "    import host_php example.test 127.0.0.1 9000",
                                                 "}"}));
}

// The nginx text has one default server for the module's address, then one server block per domain
// with the kind file's text pasted in before the closing brace. The variables do not appear in the
// block; they go to a file of their own, checked at the end.
TEST_F(NginxHosts, WorkedExample)
{
    // The mixed case is deliberate input: the certificate folder below must come out as Web-A, and
    // the domain must find its PHP entry under the key Php-B.
    SetModule("Web-A", "127.5.5.1");
    AddPhp("Php-B", "127.5.5.2", "9000");
    TAssoc &domain = AddDomain("alpha.test");
    domain["php_engine"].SetVal("Php-B");
    domain["tls_enabled"].SetVal(true);
    domain["host_aliases"].Add(0, "beta.alpha.test");
    domain["base_dir"].SetVal("/proj/alpha");
    domain["web_root"].SetVal("/proj/alpha/public");
    domain["envs"].Add("APP_MODE", "dev");
    // The domain has a PHP backend, so host_php.conf is the kind file that is read. Its line keeps
    // its indentation, and its final line end shows up as the empty line before the closing brace.
    ASSERT_TRUE(WriteBytes(ModuleFile("conf/host_php.conf"), "    index index.php index.html;\n"));
    const QString m = root + "/data/ssl/modules/Web-A/";
    const QString p = root + "/data/ssl/projects/alpha.test/";
    const QString logs = root + "/logs/domains/alpha.test";
    // The leading empty string stands for the blank line before a server block. {log_level} is
    // still in braces in the expected text, because filling the hosts placeholder does not fill
    // the placeholders of the surrounding template.
    EXPECT_EQ(Generated("{nginx_hosts}"),
              Lines({"",
                     "server {",
                     "    listen                       127.5.5.1:80 default_server;",
                     "    listen                       127.5.5.1:443 ssl default_server;",
                     "    ssl_certificate              '" + m + "cert.crt';",
                     "    ssl_certificate_key          '" + m + "cert.key';",
                     "    root                         '" + root + "/system/public_html/default';",
                     "    location / {",
                     "                                 try_files $uri $uri/ /index.html =404;",
                     "    }",
                     "}",
                     "",
                     "server {",
                     "    set $backend_ip              127.5.5.2;",
                     "    set $backend_port            9000;",
                     "    listen                       127.5.5.1:80;",
                     "    listen                       127.5.5.1:443 ssl;",
                     "    server_name                  alpha.test beta.alpha.test;",
                     "    root                         '/proj/alpha/public';",
                     "    ssl_certificate              '" + p + "cert.crt';",
                     "    ssl_certificate_key          '" + p + "cert.key';",
                     "    access_log                   '" + logs + "_access.log' combined if=$loggable;",
                     "    error_log                    '" + logs + "_error.log' {log_level};",
                     "    index index.php index.html;",
                     "",
                     "}"}));
    // The per-host file has CR LF line ends and quotes the value, so the comparison covers the
    // bytes and not just the directive.
    EXPECT_EQ(Read(ModuleFile("conf/env/alpha.test.conf")), "        fastcgi_param  APP_MODE \"dev\";\r\n");
}

// For Apache the domain becomes Use lines that pass its values to macros, here one plain and one
// TLS. The per-host env file is written as well, and the custom file only once the project has an
// override.
TEST_F(ApacheHosts, WorkedExample)
{
    SetModule("Apache", "127.0.0.1");
    AddPhp("PHP", "127.0.0.3", "9000");
    TAssoc &domain = AddDomain("site.test");
    // With ports other than 80 and 443 the Listen lines come out as 8080, 8443, 80, 443: the
    // domain's own ports first, then the usual pair. Both Host_Default uses take their two
    // addresses in the same order.
    domain["http_port"].SetVal("8080");
    domain["https_port"].SetVal("8443");
    domain["tls_enabled"].SetVal(true);
    domain["php_engine"].SetVal("PHP");
    // base_dir is where the project's override is looked for, so it has to lie below the test's
    // root for the later WriteBytes. web_root is only copied into the macro argument and need not
    // exist.
    domain["base_dir"].SetVal(root + "/proj/site");
    domain["web_root"].SetVal("/proj/site/public");
    domain["envs"].Add("APP_ENV", "local");
    // An empty value is written as !XDEBUG_MODE, which makes Apache unset the variable, and not as
    // a variable holding an empty string.
    domain["envs"].Add("XDEBUG_MODE", "");
    const QString m = root + "/data/ssl/modules/Apache/";
    const QString p = root + "/data/ssl/projects/site.test/";
    // The domain has no aliases, so the webhost itself fills the alias argument. The TLS use
    // carries whole directives for key and certificate as arguments, placed before the backend
    // address and port.
    EXPECT_EQ(
        Generated("{apache_hosts}"),
        Lines({"Listen 127.0.0.1:8080", "Listen 127.0.0.1:8443", "Listen 127.0.0.1:80",
               "Listen 127.0.0.1:443", "Use Host_Default \"127.0.0.1:8080 127.0.0.1:80\"",
               "Use Host_Default_SSL \"127.0.0.1:8443 127.0.0.1:443\" \"" + m + "cert.crt\" \"" + m +
                   "cert.key\"",
               "",
               "Use Host_PHP site.test \"127.0.0.1:8080\" \"site.test\" \"/proj/site/public\" \"127.0.0.3\" "
               "\"9000\"",
               "Use Host_PHP_SSL site.test \"127.0.0.1:8443\" \"site.test\" \"/proj/site/public\" "
               "\"SSLCertificateKeyFile  " +
                   p + "cert.key\" \"SSLCertificateFile     " + p + "cert.crt\" \"127.0.0.3\" \"9000\""}));
    EXPECT_EQ(
        Read(ModuleFile("conf/env/site.test.conf")),
        "ProxyFCGISetEnvIf  \"true\" APP_ENV \"local\"\r\nProxyFCGISetEnvIf  \"true\" !XDEBUG_MODE\r\n");
    // No override exists yet, so no custom file is written. This also shows that the file checked
    // further down comes from the second run.
    EXPECT_EQ(Read(ModuleFile("conf/custom/site.test.conf")), "<missing>");

    // The folder is written as .CVN/Apache although the usual spelling is lower case, and it must
    // still be found. The text ends in a bare LF and holds a placeholder, so one file checks the
    // lookup, the expansion and the change to CR LF.
    ASSERT_TRUE(
        WriteBytes(root + "/proj/site/.CVN/Apache/site.test.conf", "Header set X-Root \"{root_dir}\"\n"));
    Generated("{apache_hosts}");
    EXPECT_EQ(Read(ModuleFile("conf/custom/site.test.conf")),
              "Header set X-Root \"" + root.toUtf8() + "\"\r\n");
}

} // namespace

class ServerBlocksInTemplates : public ServerBlockFixture
{
};

// Takes the way of a real configuration file, from template to destination, where the other tests
// only look at generated text. The block text has CR LF inside, but the finished file must follow
// the template, which uses LF.
TEST_F(ServerBlocksInTemplates, ThePlaceholderIsFilledBeforeTheFileIsExpandedAndKeepsTheTemplatesLineEnds)
{
    // The placeholder is in capitals here and must be recognised all the same. {root_dir} after it
    // shows that the rest of the template is expanded too.
    ASSERT_TRUE(
        WriteBytes(root + "/config/web/default/templates/web.conf", "top\n{NGINX_HOSTS}\nend {root_dir}\n"));
    TAssoc configs(false);
    TAssoc &entry = configs.Add("web.conf");
    entry.Add("comment", "");
    entry.Add("directory_separator", "/");
    entry.Add("encoding", "utf-8");
    entry.Add("destination", root + "/etc/web.conf");
    entry.Add("enabled", true);
    entry.Add("source_dir", "");
    task.in.configs = configs.ToJSON();
    // The destination folder is made here so that the run depends on the template and the configs
    // entry alone.
    QDir().mkpath(root + "/etc");
    QString unused;
    ASSERT_TRUE(Generate(QString(), unused)); // the module's addresses

    ASSERT_TRUE(Launcher::GenerateModuleConfigs(task));
    const QByteArray written = Read(root + "/etc/web.conf");
    // The text after "top" starts with the blank line that belongs to the server block, so two
    // line ends stand between them.
    EXPECT_TRUE(written.startsWith(
        "top\n\nserver {\n    listen                       127.0.0.1:80 default_server;\n"))
        << written.data();
    // The default block ends in a brace, its line end and a blank line; the template adds the line
    // end that followed its placeholder. That makes three LF between the last brace and "end".
    EXPECT_TRUE(written.endsWith("    }\n}\n\n\nend " + root.toUtf8() + "\n")) << written.data();
    EXPECT_FALSE(written.contains('\r'));
}

// One case of a table: a change of the fixture, lines the generated text must hold and lines it must
// not hold.
struct TextCase
{
    // Printed with each failed check, since the cases share one test and the line number alone
    // does not tell them apart.
    const char *name;
    // Runs on a fresh fixture before the text is generated. It returns void, which gtest's ASSERT
    // macros require of the function they stand in; a failed ASSERT leaves this function only, not
    // the test.
    std::function<void(ServerBlockFixture &)> change;
    QStringList present;
    // An absent line passes as soon as it differs in one character, so it has to be spelled
    // exactly as the generator would write it.
    QStringList absent;
};

// Runs a table of cases, each on a fixture of its own. After the call the fixture still holds the
// last case, domains and files included, and code behind the call builds on that.
void ExpectCases(ServerBlockFixture &fixture, const char *placeholder, const QList<TextCase> &cases,
                 const std::function<QString(const QString &)> &generate)
{
    for (const TextCase &c : cases) {
        // gtest has already called SetUp before the test body, so tearing down comes first. The
        // SetUp of the last case is matched by the TearDown that gtest calls after the test.
        fixture.TearDown();
        fixture.SetUp();
        c.change(fixture);
        // The generators end lines with CR LF; splitting at the pair leaves a lone CR or LF inside
        // a line, where it makes the comparison fail.
        const QStringList lines = generate(placeholder).split("\r\n");
        for (const QString &line : c.present)
            EXPECT_TRUE(lines.contains(line)) << c.name << ": no line \"" << line.toStdString() << "\" in\n"
                                              << lines.join('\n').toStdString();
        for (const QString &line : c.absent)
            EXPECT_FALSE(lines.contains(line)) << c.name << ": line \"" << line.toStdString() << "\" in\n"
                                               << lines.join('\n').toStdString();
    }
}

// With nothing to serve, the placeholder still yields the default blocks of the module's address.
// The test also fixes how the placeholder itself is matched and replaced.
TEST_F(CaddyHosts, DefaultBlocksOnlyWithoutServedDomains)
{
    const QString pair = "    tls " + file.certFile + " " + file.keyFile;
    const QString defaults =
        Lines({"127.0.0.1:80 {", "    bind 127.0.0.1", "    import host_default", "}", "127.0.0.1:443 {",
               "    bind 127.0.0.1", pair, "    import host_default", "}"});
    // The generated text ends its last block with a line end that Lines does not add, hence the
    // extra CR LF here and in the next comparison.
    EXPECT_EQ(Generated("{caddy_hosts}"), defaults + "\r\n");
    // Two ways for a domain not to be served by this module: it belongs to another web server, or
    // its project is switched off. Neither may add a block or a listen address.
    AddDomain("other.test")["http_engine"].SetVal("nginx");
    AddDomain("off.test")["project_enabled"].SetVal(false);
    // Both spellings of the placeholder are replaced in one pass, and the text around them stays
    // as it is, blanks included.
    EXPECT_EQ(Generated("a {CADDY_HOSTS} b {caddy_hosts}"), "a " + defaults + "\r\n b " + defaults + "\r\n");
    // Without a module address there is nothing to listen on, and the placeholder is left standing
    // instead of becoming an empty text.
    task.in.ip.clear();
    EXPECT_EQ(Generated("{caddy_hosts}"), "{caddy_hosts}");
}

// Covers the choices behind a Caddy block: which addresses and ports listen, static, PHP or proxy,
// where the certificate comes from, and when an override takes the place of the import line.
TEST_F(CaddyHosts, ListensKindsCertificatesAndOverrides)
{
    // The tls line of the module's own pair. It belongs to the default 443 block, so it must stay
    // even where a domain's block gets no tls line.
    const QString m =
        "    tls " + root + "/data/ssl/modules/web/cert.crt " + root + "/data/ssl/modules/web/cert.key";
    ExpectCases(
        *this, "{caddy_hosts}",
        {
            {"two domains on one address and port share one default block",
             [](ServerBlockFixture &f) {
                 // A domain with neither PHP nor backend is static. The two blanks at the end of
                 // its import line are the places of address and port, both empty, which PHP and
                 // proxy domains fill.
                 f.AddDomain("a.test");
                 f.AddDomain("b.test");
             },
             {"127.0.0.1:80 {", "a.test:80 {", "b.test:80 {", "    import host_static a.test  "},
             {}},
            {"a domain's own ports get default blocks beside the program-wide ones",
             [](ServerBlockFixture &f) {
                 // Only the plain port changes and TLS stays off, so a.test gets a block on 8080
                 // and none on 443. The default blocks cover 8080 as well as 80 and 443.
                 TAssoc &d = f.AddDomain("a.test");
                 d["http_port"].SetVal("8080");
             },
             {"127.0.0.1:8080 {", "127.0.0.1:80 {", "127.0.0.1:443 {", "a.test:8080 {"},
             {"a.test:443 {"}},
            {"a PHP domain without backend is left out, its bind address still listens",
             [](ServerBlockFixture &f) {
                 TAssoc &d = f.AddDomain("a.test");
                 d["php_engine"].SetVal("missing");
                 d["bind_ip"].SetVal("127.0.0.9 host.name fe80::1%12");
             },
             {"127.0.0.9:80 {", "[fe80::1]:443 {"},
             {"(env_a.test) {", "a.test:80 {"}},
            {"mend: IPv6 aliases are bracketed (Caddy needs it); bind addresses lose their zone, names go",
             [](ServerBlockFixture &f) {
                 TAssoc &d = f.AddDomain("a.test");
                 d["bind_ip"].SetVal("fe80::1%12 host.name");
                 // An alias that is an IPv6 address needs brackets, as the port follows after a
                 // colon: ::1 with port 80 becomes [::1]:80. The wildcard alias is taken over
                 // unchanged.
                 d["host_aliases"].Add(0, "::1");
                 d["host_aliases"].Add(1, "*.a.test");
             },
             {"a.test:80, [::1]:80, *.a.test:80 {", "    bind 127.0.0.1 [fe80::1]", "[fe80::1]:80 {"},
             {}},
            {"acme asks for no tls line",
             [](ServerBlockFixture &f) {
                 // The word is recognised in any case. Without a tls line Caddy obtains the
                 // certificate itself, so the key path must not be written either; the absent line
                 // is what would remain if only the certificate were dropped.
                 TAssoc &d = f.AddDomain("a.test");
                 d["tls_enabled"].SetVal(true);
                 d["tls_cert_file"].SetVal("ACME");
                 d["tls_key_file"].SetVal("/k.key");
             },
             {"a.test:443 {", m},
             {"    tls /k.key"}},
            {"internal asks for Caddy's own certificate",
             [](ServerBlockFixture &f) {
                 // Here the word becomes the argument of the tls line, and the key path is left
                 // out because Caddy's internal issuer makes its own key.
                 TAssoc &d = f.AddDomain("a.test");
                 d["tls_enabled"].SetVal(true);
                 d["tls_cert_file"].SetVal("internal");
                 d["tls_key_file"].SetVal("/k.key");
             },
             {"    tls internal"},
             {}},
            {"own files, and the default pair without ssl_auto_cert",
             [](ServerBlockFixture &f) {
                 // With automatic certificates off, a.test uses the files it names, while b.test
                 // names none and falls back to the pair below user/ssl/default.
                 f.task.in.ssl_auto_cert = false;
                 TAssoc &a = f.AddDomain("a.test");
                 a["tls_enabled"].SetVal(true);
                 a["tls_cert_file"].SetVal("/c/a.crt");
                 a["tls_key_file"].SetVal("/c/a.key");
                 f.AddDomain("b.test")["tls_enabled"].SetVal(true);
                 // A separator that occurs in neither path shows that certificate paths are
                 // rewritten with the file's separator, the user's own paths as well as those
                 // built from the root.
                 f.file.separator = "|";
             },
             {"    tls |c|a.crt |c|a.key",
              "    tls " + QString(root).replace('/', '|') + "|user|ssl|default|cert.crt " +
                  QString(root).replace('/', '|') + "|user|ssl|default|cert.key"},
             {}},
            {"proxy wins over PHP; PHP without both backend fields stays",
             [](ServerBlockFixture &f) {
                 f.AddPhp("php", "127.0.0.7 127.0.0.8", "9000");
                 // Both domains name the PHP engine and switch the backend on. a.test gives
                 // address and port and becomes a proxy; b.test has no port, so the backend does
                 // not count and PHP is used. Unlike for nginx and Apache, ::1 is passed without
                 // brackets.
                 TAssoc &a = f.AddDomain("a.test");
                 a["php_engine"].SetVal("php");
                 a["backend_enabled"].SetVal(true);
                 a["backend_ip"].SetVal("::1");
                 a["backend_port"].SetVal("3000");
                 TAssoc &b = f.AddDomain("b.test");
                 b["php_engine"].SetVal("php");
                 b["backend_enabled"].SetVal(true);
                 b["backend_ip"].SetVal("10.0.0.1");
             },
             {"    import host_proxy a.test ::1 3000", "    import host_php b.test 127.0.0.7 9000"},
             {}},
            {"an override file replaces the import line in both blocks",
             [](ServerBlockFixture &f) {
                 // TLS is on so that the domain has two blocks. The static import line must be
                 // gone from the whole text, which holds only if the override replaced it in both.
                 TAssoc &a = f.AddDomain("a.test");
                 a["tls_enabled"].SetVal(true);
                 ASSERT_TRUE(
                     WriteBytes(f.root + "/home/a.test/.cvn/Caddy/A.TEST.conf", "    respond {root_dir}\n"));
             },
             {"    respond " + root, "a.test:443 {"},
             {"    import host_static a.test  "}},
        },
        [this](const QString &placeholder) { return Generated(placeholder); });
}

// A value is written bare, in double quotes or in backquotes, whichever form Caddy reads back
// unchanged. A variable that fits none of them is left out with a warning, and the domain is
// served without it.
TEST_F(CaddyHosts, VariablesAreWrittenAsTokensCaddyReadsBack)
{
    TAssoc &envs = AddDomain("a.test")["envs"];
    envs.Add("PLAIN", "local");
    envs.Add("SPACE", "local dev");
    // An empty value must be written as a pair of quotes, otherwise the env line would lack its
    // second argument.
    envs.Add("EMPTY", "");
    envs.Add("QUOTE", "say \"hi\"");
    // A backslash inside double quotes is written once. Caddy treats it as an escape only before a
    // quote, so doubling it would change the value.
    envs.Add("SLASH", "C:\\dir");
    // At the end of a double-quoted token the backslash would escape the closing quote, so this
    // value goes into backquotes, where nothing is escaped.
    envs.Add("TRAILING", "end\\");
    // A backquote followed by a backslash fits neither form: the backslash rules out double quotes
    // and the backquote ends a backquoted token. The variable has to be left out.
    envs.Add("BOTH", "`\\");
    // These two are refused for their names, not their values. A line end in a name would
    // otherwise start a new line in the configuration.
    envs.Add("bad-name", "x");
    envs.Add("LINE\n", "x");
    const QStringList lines = Generated("{caddy_hosts}").split("\r\n");
    const int at = int(lines.indexOf("(env_a.test) {"));
    ASSERT_GE(at, 0);
    // Seven lines are six variables and the closing brace, so a refused variable that slipped in
    // would shift the brace and fail. The variables come out ordered by name, not as they were
    // added.
    EXPECT_EQ(lines.mid(at + 1, 7),
              QStringList({"    env  EMPTY \"\"", "    env  PLAIN local", "    env  QUOTE \"say \\\"hi\\\"\"",
                           "    env  SLASH \"C:\\dir\"", "    env  SPACE \"local dev\"",
                           "    env  TRAILING `end\\`", "}"}));
    const QString log = GeneralLog();
    EXPECT_TRUE(log.contains("WARNING")) << log.toStdString();
    EXPECT_TRUE(log.contains("(envs: bad-name)")) << log.toStdString();
    EXPECT_TRUE(log.contains("(envs: BOTH)")) << log.toStdString();
    // The line end in the refused name appears as a blank in the log, so the message stays on one
    // line.
    EXPECT_TRUE(log.contains("(envs: LINE )")) << log.toStdString();
}

// The nginx counterpart of the Caddy table, with a second half on how empty overrides and empty
// environment files are written.
TEST_F(NginxHosts, DefaultServerKindFilesOverridesAndEnvironmentFiles)
{
    ASSERT_TRUE(WriteBytes(ModuleFile("conf/host_static.conf"), "    static;\n"));
    ASSERT_TRUE(WriteBytes(ModuleFile("conf/host_proxy.conf"), "    proxy;\n"));
    // No domain has been added, so the two kind files are not used and the text is the default
    // server alone, from its leading blank line to the blank line behind its brace.
    const QString noDomains = Generated("{nginx_hosts}");
    EXPECT_TRUE(noDomains.startsWith(
        "\r\nserver {\r\n    listen                       127.0.0.1:80 default_server;\r\n"
        "    listen                       127.0.0.1:443 ssl default_server;\r\n"));
    EXPECT_TRUE(noDomains.endsWith("    }\r\n}\r\n\r\n"));

    ExpectCases(
        *this, "{nginx_hosts}",
        {
            {"a static domain reads its kind file; its environment file is empty",
             [](ServerBlockFixture &f) {
                 // ExpectCases rebuilds the fixture for each case, so a kind file written at the
                 // top of the test is gone and the case writes its own.
                 ASSERT_TRUE(WriteBytes(f.root + "/modules/web/conf/host_static.conf", "    static;\n"));
                 // The domain listens on 8080 only. Port 80 still appears with default_server,
                 // while a listen line for port 80 without it would mean that the domain had been
                 // given that port too.
                 f.AddDomain("a.test")["http_port"].SetVal("8080");
             },
             {"    listen                       127.0.0.1:8080;", "    static;",
              "    listen                       127.0.0.1:8080 default_server;",
              "    listen                       127.0.0.1:80 default_server;"},
             {"    listen                       127.0.0.1:80;"}},
            {"mend: an IPv6 proxy backend is bracketed (nginx needs it); acme is a path here",
             [](ServerBlockFixture &f) {
                 // nginx has no meaning for the word acme here: unlike for Caddy and Apache it is
                 // written as the certificate path, in quotes like any other.
                 TAssoc &a = f.AddDomain("a.test");
                 a["backend_enabled"].SetVal(true);
                 a["backend_ip"].SetVal("::1");
                 a["backend_port"].SetVal("3000");
                 a["tls_enabled"].SetVal(true);
                 a["tls_cert_file"].SetVal("acme");
                 a["bind_ip"].SetVal("::2 *");
             },
             {"    set $backend_ip              [::1];", "    set $backend_port            3000;",
              "    listen                       [::2]:443 ssl;", "    ssl_certificate              'acme';"},
             {}},
            {"a PHP entry that is not address and port gives no backend lines",
             [](ServerBlockFixture &f) {
                 // The entry has an address but no port. The Caddy table leaves out a domain whose
                 // PHP entry is missing; here the server block stays and only the two lines
                 // setting the backend variables are omitted.
                 f.AddPhp("php", "127.0.0.7", "");
                 f.AddDomain("a.test")["php_engine"].SetVal("php");
             },
             {"    server_name                  a.test;"},
             {"    set $backend_port            ;"}},
            {"an override of one empty line is the included text; the kind file is not read",
             [](ServerBlockFixture &f) {
                 // The kind file is present on purpose: its text may not appear, because an
                 // override holding just a line end still counts as an override.
                 ASSERT_TRUE(WriteBytes(f.root + "/modules/web/conf/host_static.conf", "    static;\n"));
                 f.AddDomain("a.test");
                 ASSERT_TRUE(WriteBytes(f.root + "/home/a.test/.cvn/nginx/a.test.conf", "\n"));
             },
             {},
             {"    static;"}},
        },
        [this](const QString &placeholder) { return Generated(placeholder); });

    // The fixture is still that of the last case, with a.test in it. The domain added now stands
    // last in the text, so endsWith looks at its block.
    AddDomain("empty.test");
    ASSERT_TRUE(WriteBytes(root + "/home/empty.test/.cvn/nginx/empty.test.conf", ""));
    // With the kind file removed, the only text that could stand before the brace would come from
    // the override, which has no bytes.
    QFile::remove(ModuleFile("conf/host_static.conf"));
    const QString text = Generated("{nginx_hosts}");
    // One blank line separates the last directive from the brace. The override of one empty line
    // further down gives two, which is how the two kinds of empty file are told apart.
    EXPECT_TRUE(text.endsWith("{log_level};\r\n\r\n}")) << text.toStdString();
    // The file exists and is empty, where Read would give <missing> for an absent one. nginx
    // refuses to start on an include of a plain file name that does not exist, so a domain without
    // variables needs the file as well.
    EXPECT_EQ(Read(ModuleFile("conf/env/empty.test.conf")), "");

    AddDomain("two.test");
    ASSERT_TRUE(WriteBytes(root + "/home/two.test/.cvn/nginx/two.test.conf", "\n"));
    EXPECT_TRUE(Generated("{nginx_hosts}").endsWith("{log_level};\r\n\r\n\r\n}"));
}

// The variables go out in the natural order of their names, the numbers in them by their value.
TEST_F(NginxHosts, VariablesAreWrittenInTheNaturalOrderOfTheirNames)
{
    // Added as V10, V9, V100 and expected as 9, 10, 100. A plain text sort would give V10, V100,
    // V9, so neither that nor the order of adding can pass.
    TAssoc &envs = AddDomain("a.test")["envs"];
    for (const char *name : {"V10", "V9", "V100"})
        envs.Add(name, "x");
    Generated("{nginx_hosts}");
    EXPECT_EQ(Read(ModuleFile("conf/env/a.test.conf")), "        fastcgi_param  V9 \"x\";\r\n"
                                                        "        fastcgi_param  V10 \"x\";\r\n"
                                                        "        fastcgi_param  V100 \"x\";\r\n");
}

// Checks the arguments of the Use lines, then the quoting in the env file and the smallest
// possible override.
TEST_F(ApacheHosts, MacroUsesAndPerHostFiles)
{
    ExpectCases(
        *this, "{apache_hosts}",
        {
            {"mend: acme certificates name the webhost too (MDomain must cover it); aliases without it",
             [](ServerBlockFixture &f) {
                 // With acme the key argument becomes a comment line and the certificate argument
                 // an MDomain directive, so the macro still gets its arguments in the same places.
                 // MDomain lists a.test and both aliases; the alias argument lists the two aliases
                 // only.
                 TAssoc &a = f.AddDomain("a.test");
                 a["host_aliases"].Add(0, "blog.a.test");
                 a["host_aliases"].Add(1, "shop.a.test");
                 a["tls_enabled"].SetVal(true);
                 a["tls_cert_file"].SetVal("Acme");
             },
             {"Use Host_Static_SSL a.test \"127.0.0.1:443\" \"blog.a.test shop.a.test\" \"" + root +
              "/home/a.test/public\" \"#SSLCertificateKeyFile  " + root +
              "/data/ssl/projects/a.test/cert.key\" \"MDomain a.test blog.a.test shop.a.test\""},
             {}},
            {"mend: an IPv6 proxy backend is bracketed (the URL needs it); internal is a path",
             [](ServerBlockFixture &f) {
                 // The macro gets [::1] because an IPv6 address in a URL must be set apart from
                 // its port. Caddy's import line carries the same address bare.
                 TAssoc &a = f.AddDomain("a.test");
                 a["tls_enabled"].SetVal(true);
                 a["tls_cert_file"].SetVal("internal");
                 a["backend_enabled"].SetVal(true);
                 a["backend_ip"].SetVal("::1");
                 a["backend_port"].SetVal("3000");
             },
             {"Use Host_Proxy a.test \"127.0.0.1:80\" \"a.test\" \"" + root +
              "/home/a.test/public\" \"[::1]\" \"3000\""},
             {}},
            {"without TLS only the plain use; both defaults stay",
             [](ServerBlockFixture &f) { f.AddDomain("a.test"); },
             {"Listen 127.0.0.1:80", "Listen 127.0.0.1:443", "Use Host_Default \"127.0.0.1:80\""},
             {}},
        },
        [this](const QString &placeholder) { return Generated(placeholder); });

    TAssoc &a = AddDomain("a.test");
    // The value passes through two readers, Apache's configuration parser and then its expression
    // strings. A quote is escaped for the first only; the backslash becomes four, and % and $ each
    // get two in front, so that one escape is left for the second reader.
    a["envs"].Add("X", "say \"hi\" \\ 100% $1");
    ASSERT_TRUE(WriteBytes(root + "/home/a.test/.cvn/apache/a.test.conf", "\n"));
    Generated("{apache_hosts}");
    EXPECT_EQ(Read(ModuleFile("conf/env/a.test.conf")),
              "ProxyFCGISetEnvIf  \"true\" X \"say \\\"hi\\\" \\\\\\\\ 100\\\\% \\\\$1\"\r\n");
    // The override is a single LF and the custom file a single CR LF: a file with an empty line
    // has text, so it is written.
    EXPECT_EQ(Read(ModuleFile("conf/custom/a.test.conf")), "\r\n");
}

// An override's lines come out ended by CR LF whatever line ends the project's file has, in the
// per-host file as in the block text; a file without text gives no custom file.
TEST_F(ApacheHosts, OverrideLinesEndInCrLfWhateverTheFileUses)
{
    // CR LF counts as one line end, a lone CR or LF as one each, and a last line without an end
    // gets one. In "a\r\rb\n\r" that makes a, an empty line, b and another empty line. LF followed
    // by CR is two ends, not one.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"a\nb", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"a\n\n", "a\r\n\r\n"},
        {"a\r\n\r\nb", "a\r\n\r\nb\r\n"},
        {"\r", "\r\n"},
        {"a\r\rb\n\r", "a\r\n\r\nb\r\n\r\n"},
        {"", "<missing>"},
    };
    AddDomain("a.test");
    // The cases share one fixture, so each run meets the custom file of the run before. The last
    // case relies on this: <missing> means that the earlier file was removed, not merely that none
    // was written.
    for (const auto &[written, expected] : cases) {
        ASSERT_TRUE(WriteBytes(root + "/home/a.test/.cvn/apache/a.test.conf", written));
        Generated("{apache_hosts}");
        EXPECT_EQ(Read(ModuleFile("conf/custom/a.test.conf")), expected) << written.toStdString();
    }
}

// A mend: the files of an earlier start go once the domain has no variables or override, where they
// would otherwise keep applying what was taken out of the project.
TEST_F(ApacheHosts, MendStaleEnvAndCustomFilesOfADomainAreRemoved)
{
    TAssoc &a = AddDomain("a.test");
    a["envs"].Add("X", "1");
    ASSERT_TRUE(WriteBytes(root + "/home/a.test/.cvn/apache/a.test.conf", "\n"));
    Generated("{apache_hosts}");
    // Makes sure that both files existed; without this the checks for <missing> below would also
    // pass if nothing had ever been written.
    ASSERT_NE(Read(ModuleFile("conf/env/a.test.conf")), "<missing>");
    ASSERT_NE(Read(ModuleFile("conf/custom/a.test.conf")), "<missing>");
    a["envs"].Clear();
    QFile::remove(root + "/home/a.test/.cvn/apache/a.test.conf");
    // No domain has this name. The clean-up is limited to files of known domains, so a file that
    // someone else put into the folder must survive.
    ASSERT_TRUE(WriteBytes(ModuleFile("conf/env/keep.test.conf"), "kept"));
    Generated("{apache_hosts}");
    EXPECT_EQ(Read(ModuleFile("conf/env/a.test.conf")), "<missing>");
    EXPECT_EQ(Read(ModuleFile("conf/custom/a.test.conf")), "<missing>");
    EXPECT_EQ(Read(ModuleFile("conf/env/keep.test.conf")), "kept");
}

// A start with nothing changed leaves every per-host file as it is (same file, same time), so that
// nothing the servers watch is touched; a changed one is replaced by a new file.
TEST_F(ServerBlockFixture, PerHostFilesAreReplacedOnlyWhenTheirTextChanges)
{
    struct FileCase
    {
        const char *placeholder;
        const char *file;
        std::function<void(ServerBlockFixture &)> change; // of what the file holds
    };
    const FileCase cases[] = {
        {"{nginx_hosts}", "conf/env/a.test.conf",
         [](ServerBlockFixture &f) { f.domains["a.test"]["envs"]["X"].SetVal("2"); }},
        {"{apache_hosts}", "conf/env/a.test.conf",
         [](ServerBlockFixture &f) { f.domains["a.test"]["envs"]["X"].SetVal("2"); }},
        {"{apache_hosts}", "conf/custom/a.test.conf",
         [](ServerBlockFixture &f) {
             ASSERT_TRUE(WriteBytes(f.root + "/home/a.test/.cvn/apache/a.test.conf", "# two\n"));
         }},
    };
    // Inode and modification time in whole seconds. Seconds are enough because the file is dated
    // back by years before the first comparison.
    const auto identity = [](const QString &path) {
        struct stat st = {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return std::pair(st.st_ino, st.st_mtim.tv_sec);
    };
    for (const FileCase &c : cases) {
        TearDown();
        SetUp();
        AddDomain("a.test")["envs"].Add("X", "1");
        // Written for the nginx case as well, where it is not found: that run looks in .cvn/nginx.
        ASSERT_TRUE(WriteBytes(root + "/home/a.test/.cvn/apache/a.test.conf", "# one\n"));
        Generated(c.placeholder);
        const QString path = ModuleFile(c.file);
        const QByteArray first = Read(path);
        // An old time, which any write would bring forward.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            old.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000), QFileDevice::FileModificationTime));
        old.close();
        // Taken after the file was dated back, as this is the state that the unchanged run has to
        // leave alone.
        const auto before = identity(path);

        Generated(c.placeholder);
        EXPECT_EQ(identity(path), before) << c.placeholder << " " << c.file;
        EXPECT_EQ(Read(path), first);

        c.change(*this);
        Generated(c.placeholder);
        EXPECT_NE(Read(path), first) << c.placeholder << " " << c.file;
        // Writing into the existing file would keep its inode. A new one shows that the text
        // arrived as a separate file, so a reader that has the old file open still sees the whole
        // old text.
        EXPECT_NE(identity(path).first, before.first) << c.placeholder << " " << c.file;
    }
}

// What one start learnt of the override folders and the per-host files is used again at the next
// only while nothing changed them: what the user adds, removes, renames or edits in between is seen,
// also when the change keeps the old modification time.
TEST_F(ServerBlockFixture, ChangesBetweenStartsAreSeen)
{
    struct ChangeCase
    {
        const char *name;
        const char *placeholder;
        bool override; // .cvn/<server>/a.test.conf at the first start
        std::function<void(ServerBlockFixture &)> change;
        const char *line;     // the generated text holds it, unless null
        const char *file;     // below the module folder, unless null
        QByteArray afterward; // what the file holds after the next start; empty: as after the first
    };
    // Access and modification time, in the order utimensat expects. Every back-dating in this test
    // uses the same value, so a changed entry can be given exactly the time it had when it was
    // learnt.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    // Every file and folder of the installation an hour old and more, as at a start long after the last.
    const auto backdate = [&old](const QString &top) {
        // Hidden is needed for the .cvn folders, whose names begin with a dot. The iterator yields
        // what lies below top but not top itself.
        QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(it.next()).constData(), old, 0), 0);
    };
    // Renaming or writing moves the modification time forward; this sets it back to what the
    // earlier runs saw. The change time kept by the file system cannot be set this way and still
    // moves.
    const auto keepTime = [&old](const QString &path) {
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0), 0);
    };
    const QString nginx = "/home/a.test/.cvn/nginx/";
    const ChangeCase cases[] = {
        {"an override added",
         "{nginx_hosts}",
         false,
         [&](ServerBlockFixture &f) {
             ASSERT_TRUE(WriteBytes(f.root + nginx + "a.test.conf", "    added;\n"));
         },
         "    added;",
         nullptr,
         {}},
        {"an override removed",
         "{nginx_hosts}",
         true,
         [&](ServerBlockFixture &f) { ASSERT_TRUE(QFile::remove(f.root + nginx + "a.test.conf")); },
         "    kind;",
         nullptr,
         {}},
        {"an override renamed away, the folder's time kept",
         "{nginx_hosts}",
         true,
         [&](ServerBlockFixture &f) {
             ASSERT_TRUE(QFile::rename(f.root + nginx + "a.test.conf", f.root + nginx + "b.test.conf"));
             keepTime(f.root + nginx);
         },
         "    kind;",
         nullptr,
         {}},
        {"another file renamed to the override in another spelling, the folder's time kept",
         "{nginx_hosts}",
         false,
         [&](ServerBlockFixture &f) {
             // The name differs from a.test.conf only in case. The file's content and time are
             // those it had under its old name, and the folder's time is put back, so only the
             // list of names differs.
             ASSERT_TRUE(QFile::rename(f.root + nginx + "other.test.conf", f.root + nginx + "A.Test.conf"));
             keepTime(f.root + nginx);
         },
         "    other;",
         nullptr,
         {}},
        {"a generated file edited by hand, its size and time kept",
         "{nginx_hosts}",
         false,
         [&](ServerBlockFixture &f) {
             const QString path = f.ModuleFile("conf/env/a.test.conf");
             QByteArray bytes = f.Read(path);
             // One digit replaced by another: "1" becomes "9" and the file keeps its length. The
             // next run must restore the first text, which the empty last field of the case asks
             // for.
             bytes[bytes.indexOf('1')] = '9';
             ASSERT_TRUE(WriteBytes(path, bytes));
             keepTime(path);
         },
         nullptr,
         "conf/env/a.test.conf",
         {}},
        {"a generated file removed by hand",
         "{nginx_hosts}",
         false,
         [](ServerBlockFixture &f) { ASSERT_TRUE(QFile::remove(f.ModuleFile("conf/env/a.test.conf"))); },
         nullptr,
         "conf/env/a.test.conf",
         {}},
        {"the project's folder replaced by another, the times of both kept",
         "{nginx_hosts}",
         true,
         [&](ServerBlockFixture &f) {
             // The old folder lives on under another name and a new one takes its path. Dating
             // everything below home back gives the new folders and the new override the same
             // times as the old ones.
             ASSERT_TRUE(QDir().rename(f.root + "/home/a.test", f.root + "/home/a.old"));
             ASSERT_TRUE(WriteBytes(f.root + nginx + "a.test.conf", "    replaced;\n"));
             backdate(f.root + "/home");
         },
         "    replaced;",
         nullptr,
         {}},
        {"a custom file put there by hand for a domain without override", "{apache_hosts}", false,
         [](ServerBlockFixture &f) {
             // The domain has no Apache override, so a custom file under its name is treated as
             // stale and removed, even though the generator did not write it.
             ASSERT_TRUE(WriteBytes(f.ModuleFile("conf/custom/a.test.conf"), "mine\n"));
         },
         nullptr, "conf/custom/a.test.conf", "<missing>"},
    };
    for (const ChangeCase &c : cases) {
        TearDown();
        SetUp();
        // The server's folder name is cut from the placeholder: "{nginx_hosts}" without its brace,
        // up to the underscore, gives "nginx".
        const QString server = QString::fromLatin1(c.placeholder).mid(1).section(u'_', 0, 0);
        const QString overrides = root + "/home/a.test/.cvn/" + server + "/";
        ASSERT_TRUE(WriteBytes(ModuleFile("conf/host_static.conf"), "    kind;\n"));
        // Creates the override folder even in the cases without an override, so the earlier runs
        // learn a folder that lacks the file rather than no folder. It is also the file that one
        // case renames.
        ASSERT_TRUE(WriteBytes(overrides + "other.test.conf", "    other;\n"));
        if (c.override) {
            ASSERT_TRUE(WriteBytes(overrides + "a.test.conf", "    one;\n"));
        }
        AddDomain("a.test")["envs"].Add("X", "1");
        AddDomain("b.test"); // a second project beside it
        Generated(c.placeholder);
        const QByteArray first = c.file ? Read(ModuleFile(c.file)) : QByteArray();
        // Comes after the first run so that the files generated there are dated back as well, not
        // only the ones the test wrote.
        backdate(root);
        Generated(c.placeholder); // learns what it finds
        Generated(c.placeholder); // finds it the same

        c.change(*this);
        const QStringList lines = Generated(c.placeholder).split("\r\n");
        if (c.line) {
            EXPECT_TRUE(lines.contains(QLatin1String(c.line))) << c.name;
        }
        if (c.file) {
            // An empty afterward means that the file must be back to its first text; otherwise it
            // names the expected content, with <missing> for a file that must be gone.
            EXPECT_EQ(Read(ModuleFile(c.file)), c.afterward.isEmpty() ? first : c.afterward) << c.name;
        }
    }
}

// A per-host file that others could read, or a link put in its place, is written again as the
// program's own owner-only file, also after a start learnt it: the variables may hold secrets.
TEST_F(ServerBlockFixture, APerHostFileLeftOpenToOthersIsMadeOwnerOnlyAgain)
{
    struct OpenCase
    {
        const char *name;
        const char *placeholder;
        std::function<void(const QString &)> change; // of the per-host file at this path
    };
    const OpenCase cases[] = {
        {"made readable by others", "{nginx_hosts}",
         [](const QString &path) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0); }},
        {"made readable by others", "{apache_hosts}",
         [](const QString &path) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0); }},
        {"a link to a copy in its place", "{nginx_hosts}",
         [](const QString &path) {
             // Reading through the link gives the same bytes and the same modification time as
             // before. Only a look at the link itself tells it from the file.
             ASSERT_TRUE(QFile::rename(path, path + ".copy"));
             ASSERT_TRUE(QFile::link(path + ".copy", path));
         }},
    };
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const OpenCase &c : cases) {
        TearDown();
        SetUp();
        AddDomain("a.test")["envs"].Add("X", "1");
        Generated(c.placeholder);
        const QString path = ModuleFile("conf/env/a.test.conf");
        const QByteArray first = Read(path);
        // Gives the file an old time before the run that learns it, so that the change below meets
        // a file already known from an earlier start.
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0), 0);
        Generated(c.placeholder); // learns the file

        c.change(path);
        Generated(c.placeholder);
        struct stat st = {};
        // lstat and not stat: stat would follow the link and report the copy, which is a regular
        // file, and the check would pass with the link still in place.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << c.name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name << " " << c.placeholder;
        // The mask keeps the set-id and sticky bits along with the permissions, so the mode must
        // be exactly 0600 and not merely closed to others.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << c.name << " " << c.placeholder;
        EXPECT_EQ(Read(path), first) << c.name << " " << c.placeholder;
    }
}

// The override is found in the project's .cvn/<server> folder in any spelling of the three names, the
// exact one first; a project's domains share one folder, each finding its own file or none.
TEST_F(NginxHosts, OverridesAreFoundInAnySpellingTheExactOneFirst)
{
    struct OverrideCase
    {
        const char *name;
        QStringList webhosts;                    // the project's domains
        // Written relative to one project folder, so a case can spell .cvn and the server's folder
        // in its own way.
        QList<QPair<QString, QByteArray>> files; // below the project folder
        QStringList present;
        QStringList absent;
    };
    // The exact-spelling case writes A.TEST.conf before a.test.conf, so simply taking the first
    // file created would not pass.
    const OverrideCase cases[] = {
        {"every name spelled otherwise",
         {"a.test"},
         {{".CVN/Nginx/A.Test.conf", "    upper;\n"}},
         {"    upper;"},
         {"    kind;"}},
        {"the exact spelling beats another",
         {"a.test"},
         {{".cvn/nginx/A.TEST.conf", "    other;\n"}, {".cvn/nginx/a.test.conf", "    exact;\n"}},
         {"    exact;"},
         {"    other;"}},
        {"a file where the server's folder belongs holds no override",
         {"a.test"},
         {{".cvn/nginx", "    file;\n"}},
         {"    kind;"},
         {"    file;"}},
        {"two domains of one project: each its own file, or the kind file",
         {"a.test", "b.test"},
         {{".cvn/nginx/b.test.conf", "    b only;\n"}},
         {"    kind;", "    b only;"},
         {}},
    };
    for (const OverrideCase &c : cases) {
        TearDown();
        SetUp();
        // The kind file marks the domains for which no override was found: its line must be absent
        // where an override applies to the only domain.
        ASSERT_TRUE(WriteBytes(ModuleFile("conf/host_static.conf"), "    kind;\n"));
        const QString project = root + "/home/project";
        // All domains of a case share one base_dir, so they search the same folder and can be told
        // apart by webhost only.
        for (const QString &webhost : c.webhosts)
            AddDomain(webhost)["base_dir"].SetVal(project);
        for (const auto &[relative, bytes] : c.files)
            ASSERT_TRUE(WriteBytes(project + u'/' + relative, bytes));
        const QStringList lines = Generated("{nginx_hosts}").split("\r\n");
        for (const QString &line : c.present)
            EXPECT_TRUE(lines.contains(line)) << c.name << ": no line \"" << line.toStdString() << '"';
        for (const QString &line : c.absent)
            EXPECT_FALSE(lines.contains(line)) << c.name << ": line \"" << line.toStdString() << '"';
    }
}

// An internationalised domain is kept under its decoded name and served under its encoded webhost: its
// kind and override files get its placeholders all the same (nginx refuses a brace left in an include).
TEST_F(NginxHosts, AnInternationalDomainFillsItsPlaceholdersInKindAndOverrideFiles)
{
    ASSERT_TRUE(
        WriteBytes(ModuleFile("conf/host_static.conf"), "    include env/{host}.conf; # {host_decoded}\n"));
    // The literal is split because a hex escape takes in every hex digit that follows: "\xBCc"
    // would read the c of "cher" as part of the number. The second name goes on with r, which is
    // no hex digit, and needs no split.
    const QString kindKey = QString::fromUtf8("b\xC3\xBC"
                                              "cher.test");
    const QString overrideKey = QString::fromUtf8("b\xC3\xA4r.test");
    for (const auto &[webhost, key] : {std::pair{QString("xn--bcher-kva.test"), kindKey},
                                       std::pair{QString("xn--br-via.test"), overrideKey}})
        (*App)["domains"].Adopt(key, AddDomain(webhost, key).Copy());
    // Folder and file carry the encoded webhost. An override named after the decoded key would not
    // match the name served.
    ASSERT_TRUE(
        WriteBytes(root + "/home/xn--br-via.test/.cvn/nginx/xn--br-via.test.conf", "    root {web_root};\n"));
    const QStringList lines = Generated("{nginx_hosts}").split("\r\n");
    // {host} gives the encoded webhost and {host_decoded} the key, so one line shows both and
    // would reveal a mix-up.
    EXPECT_TRUE(lines.contains("    include env/xn--bcher-kva.test.conf; # " + kindKey))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("    root " + root + "/home/xn--br-via.test/public;"))
        << lines.join('\n').toStdString();
}

// Values that would break the generated text or name a file elsewhere leave their domain out with an
// ERROR block; the other domains and the start go on.
// A domain's fields are found by their keys, whatever the order of its record and the other keys it
// holds (numbers among them): the same domains in records of other shapes give the same blocks.
TEST_F(ServerBlockFixture, FieldsAreFoundInRecordsOfAnyShape)
{
    for (const char *webhost : {"a.test", "b.test", "c.test"}) {
        TAssoc &domain = AddDomain(webhost);
        domain["tls_enabled"].SetVal(true);
        domain["host_aliases"].Add(0, QStringLiteral("www.") + webhost);
    }
    const QString expected = Generated("{caddy_hosts}");
    // Guards the comparison: were the last domain not served with TLS and its alias, two poor
    // texts could be equal and prove nothing.
    ASSERT_TRUE(expected.contains("www.c.test:443"));

    // a.test ends in a number key, b.test holds a text key after one, c.test has its fields reversed
    // with a number key among them.
    TAssoc reshaped(false);
    for (const TAssocEntry &entry : domains.All()) {
        // Pointers into the records of domains. They hold because domains is not touched until the
        // loop is over and the copies are complete.
        std::vector<const TAssocEntry *> fields;
        for (const TAssocEntry &field : entry.Value->All())
            fields.push_back(&field);
        const QString webhost = entry.Key.ToString();
        if (webhost == "c.test")
            std::reverse(fields.begin(), fields.end());
        TAssoc &record = reshaped.Add(entry.Key);
        for (size_t i = 0; i < fields.size(); ++i) {
            // For c.test the number key goes in halfway, with text keys on both sides of it;
            // a.test and b.test get theirs after the last field.
            if (webhost == "c.test" && i == fields.size() / 2)
                record.Add(7, "x");
            // Copies the value instead of sharing it, since the originals are cleared before the
            // reshaped records are put back.
            record.Adopt(fields[i]->Key, fields[i]->Value->Copy());
        }
        if (webhost != "c.test")
            record.Add(7, "x");
        // This text key comes after the number key 7, so b.test has text keys on both sides of a
        // number with the added one at its very end.
        if (webhost == "b.test")
            record.Add("project_category", "other");
    }
    domains.Clear();
    // The domains go back in their old order; a different order would move whole blocks and fail
    // the comparison for a reason that has nothing to do with fields.
    for (const TAssocEntry &entry : reshaped.All())
        domains.Adopt(entry.Key, entry.Value->Copy());
    EXPECT_EQ(Generated("{caddy_hosts}"), expected);
}

// Runs each bad value through all three generators beside a good domain. A refused value costs its
// own domain, and the log has to name both the domain and the field.
TEST_F(ServerBlockFixture, ADomainWithValuesTheTextCannotCarryIsLeftOut)
{
    struct BadCase
    {
        // The field that the log must give in round brackets, so a domain refused for some other
        // reason does not pass.
        const char *key;
        std::function<void(TAssoc &)> change;
    };
    // The names have an empty label in the middle, at the start or at the end. The ports have text
    // behind the number, lie just outside 1 to 65535, or end in a line end, which a pattern closed
    // with $ alone can let through.
    const BadCase cases[] = {
        {"webhost", [](TAssoc &d) { d["webhost"].SetVal("a..b"); }},
        {"webhost", [](TAssoc &d) { d["webhost"].SetVal(".a.test"); }},
        {"webhost", [](TAssoc &d) { d["webhost"].SetVal("a.test."); }},
        {"http_port", [](TAssoc &d) { d["http_port"].SetVal("80; root /"); }},
        {"http_port", [](TAssoc &d) { d["http_port"].SetVal("65536"); }},
        {"http_port", [](TAssoc &d) { d["http_port"].SetVal("0"); }},
        {"http_port", [](TAssoc &d) { d["http_port"].SetVal("80\n"); }},
        {"https_port",
         [](TAssoc &d) {
             // TLS is switched on so that the HTTPS port is used at all; only then does an empty
             // one have to be refused.
             d["tls_enabled"].SetVal(true);
             d["https_port"].SetVal("");
         }},
        {"host_aliases", [](TAssoc &d) { d["host_aliases"].Add(0, "a b"); }},
        {"host_aliases", [](TAssoc &d) { d["host_aliases"].Add(0, "*bad.test"); }},
        {"backend_ip",
         [](TAssoc &d) {
             // The address starts well and hides a semicolon in its zone, so a check that stops at
             // the percent sign would let it into the text.
             d["backend_enabled"].SetVal(true);
             d["backend_ip"].SetVal("::1%lo;x");
             d["backend_port"].SetVal("80");
         }},
        {"backend_port",
         [](TAssoc &d) {
             d["backend_enabled"].SetVal(true);
             // A host name is accepted as backend address. The refusal must therefore come from
             // the port, and the log must say backend_port and not backend_ip.
             d["backend_ip"].SetVal("app.local");
             d["backend_port"].SetVal("80; root /;");
         }},
    };
    for (const BadCase &c : cases) {
        for (const char *placeholder : {"{caddy_hosts}", "{nginx_hosts}", "{apache_hosts}"}) {
            TearDown();
            SetUp();
            AddDomain("good.test");
            c.change(AddDomain("bad.test"));
            const QString text = Generated(placeholder);
            EXPECT_TRUE(text.contains("good.test")) << c.key << " " << placeholder;
            EXPECT_FALSE(text.contains("bad.test")) << c.key << " " << placeholder << "\n"
                                                    << text.toStdString();
            // Leaving the domain out covers its per-host file too, not just its block.
            EXPECT_EQ(Read(ModuleFile("conf/env/bad.test.conf")), "<missing>");
            const QString log = GeneralLog();
            EXPECT_TRUE(log.contains("ERROR") && log.contains("bad.test") &&
                        log.contains(QString("(%1)").arg(c.key)))
                << c.key << " " << placeholder << "\n"
                << log.toStdString();
        }
    }
}

// What a start accepted under one domain pattern is checked again under another: a name the new
// pattern refuses leaves its domain out, with the key in the log.
TEST_F(ServerBlockFixture, ANameAcceptedBeforeIsCheckedAgainUnderAnotherPattern)
{
    const std::pair<const char *, const char *> cases[] = {
        {"^b[a-z.]*$", "webhost"},
        {"^a[a-z.]*$", "host_aliases"},
    };
    for (const auto &[pattern, key] : cases) {
        for (const char *placeholder : {"{caddy_hosts}", "{nginx_hosts}", "{apache_hosts}"}) {
            TearDown();
            SetUp();
            AddDomain("a.test")["host_aliases"].Add(0, "www.a.test");
            ASSERT_TRUE(Generated(placeholder).contains("a.test")) << placeholder;
            // Changed on the same fixture, without a new SetUp, so whatever the first run
            // remembered about these names is still there when they are checked again.
            task.in.domain_pattern = QString::fromLatin1(pattern);
            EXPECT_FALSE(Generated(placeholder).contains("a.test")) << pattern << " " << placeholder;
            EXPECT_TRUE(GeneralLog().contains(QString("(%1)").arg(key))) << pattern << " " << placeholder;
        }
    }
}

// A file that cannot be written is handled more strictly than a bad value: generation as a whole
// fails instead of one domain being left out.
TEST_F(ServerBlockFixture, APerHostFileThatCannotBeWrittenEndsTheFileWithItsPath)
{
    AddDomain("a.test")["envs"].Add("X", "1");
    for (const char *placeholder : {"{nginx_hosts}", "{apache_hosts}"}) {
        // Without its folder the per-host file cannot be created, and the generator does not make
        // the folder itself.
        QDir(ModuleFile("conf/env")).removeRecursively();
        QString text;
        // Generate is called directly here because its result matters; the text it leaves behind
        // is not looked at.
        EXPECT_FALSE(Generate(placeholder, text)) << placeholder;
        TAssoc &entry = (*App)["modules_commands"][7];
        // The command's entry holds the path of the per-host file, not of the configuration being
        // generated, so the user sees which file failed.
        EXPECT_EQ(entry["error_object"].Val().ToString(), ModuleFile("conf/env/a.test.conf"));
        EXPECT_TRUE(entry["error"].Val().ToBool());
    }
}
