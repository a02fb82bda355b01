// The host blocks of the three web servers, compared byte for byte: the worked examples, the listen
// and default rules, the block kinds, certificates, override files and per-host files, and the checks
// that keep a project's values from breaking or altering the generated text.

#include "hostblockfixture.h"

using namespace HostBlocksTest;

namespace {

// Empty subclasses: each adds nothing to HostBlockFixture and only gives its server's cases a
// suite name of their own.
class CaddyHosts : public HostBlockFixture
{
};
class NginxHosts : public HostBlockFixture
{
};
class ApacheHosts : public HostBlockFixture
{
};

// The module's address and the domain's bind_ip make two addresses. With ports 80 and 443 that
// gives four default blocks, port 80 for both addresses first. The domain then gets one snippet
// for its variables and one block for each port, each bound to both addresses at once.
TEST_F(CaddyHosts, WorkedExample)
{
    SetModule("caddy-a", "127.0.0.1");
    AddPhp("php-a", "127.0.0.1", "9000");
    TAssoc &domain = AddDomain("example.test");
    // An IPv6 address is stored bare and must come out in brackets, so ::1 becomes [::1]:80 in an
    // address and [::1] after bind.
    domain["bind_ip"].SetVal("::1");
    domain["tls_enabled"].SetVal(true);
    domain["host_aliases"].Add(0, "alias.example.test");
    domain["envs"].Add("APP_ENV", "local");
    domain["php_engine"].SetVal("php-a");
    domain["web_root"].SetVal("/srv/projects/example/public");
    // Two certificate pairs appear in the text: the module's own pair in the default blocks and
    // the project's pair, under a folder named after the webhost, in the domain's block. The test
    // sets no certificate path on the domain.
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

// The server name and the PHP name are given in mixed case, and the certificate path must keep
// that case. The PHP module's address and port reach the block as $backend_ip and $backend_port,
// while the listen lines use the web module's address.
TEST_F(NginxHosts, WorkedExample)
{
    SetModule("Web-A", "127.5.5.1");
    AddPhp("Php-B", "127.5.5.2", "9000");
    TAssoc &domain = AddDomain("alpha.test");
    domain["php_engine"].SetVal("Php-B");
    domain["tls_enabled"].SetVal(true);
    domain["host_aliases"].Add(0, "beta.alpha.test");
    domain["base_dir"].SetVal("/proj/alpha");
    domain["web_root"].SetVal("/proj/alpha/public");
    domain["envs"].Add("APP_MODE", "dev");
    // The content of this file is placed inside the domain's server block, so it must exist before
    // Generated runs. Its LF ends up as CR LF, and because the line end is kept, an empty line
    // stands before the closing brace.
    WriteFile(ModuleFile("conf/host_php.conf"), "    index index.php index.html;\n");
    const QString m = root + "/data/ssl/modules/Web-A/";
    const QString p = root + "/data/ssl/projects/alpha.test/";
    const QString logs = root + "/logs/domains/alpha.test";
    // Each server block starts with an empty line, hence the two empty strings. Only the default
    // block carries default_server. {log_level} is expected to stay as it is, since this call
    // fills the host blocks and not the other placeholders.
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
    // The variables are not part of the block text. They go to a file named after the webhost,
    // with the value in quotes and a CR LF after the line.
    EXPECT_EQ(Read(ModuleFile("conf/env/alpha.test.conf")), "        fastcgi_param  APP_MODE \"dev\";\r\n");
}

// The domain listens on 8080 and 8443 while the module keeps 80 and 443, so four Listen lines are
// expected, the domain's ports first. The default hosts cover both ports of their kind, but the
// domain's hosts name only its own.
TEST_F(ApacheHosts, WorkedExample)
{
    SetModule("Apache", "127.0.0.1");
    AddPhp("PHP", "127.0.0.3", "9000");
    TAssoc &domain = AddDomain("site.test");
    domain["http_port"].SetVal("8080");
    domain["https_port"].SetVal("8443");
    domain["tls_enabled"].SetVal(true);
    domain["php_engine"].SetVal("PHP");
    // base_dir lies in the temporary root because the override file below is written there.
    // web_root is only compared as text, so it may name a folder that does not exist.
    domain["base_dir"].SetVal(root + "/proj/site");
    domain["web_root"].SetVal("/proj/site/public");
    domain["envs"].Add("APP_ENV", "local");
    // A variable with an empty value is not set to an empty text but removed: the expected line is
    // !XDEBUG_MODE, without a value.
    domain["envs"].Add("XDEBUG_MODE", "");
    const QString m = root + "/data/ssl/modules/Apache/";
    const QString p = root + "/data/ssl/projects/site.test/";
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
    // Without an override in the project no file is made for it, not even an empty one. The reader
    // gives this text for an absent file.
    EXPECT_EQ(Read(ModuleFile("conf/custom/site.test.conf")), "<missing>");

    // The override is found under the domain's base_dir, by module name and then webhost. Its copy
    // in the module's conf/custom has {root_dir} filled in and the line end turned into CR LF.
    WriteFile(root + "/proj/site/.CVN/Apache/site.test.conf", "Header set X-Root \"{root_dir}\"\n");
    // The returned text is dropped, as this second run is made for the file it writes.
    Generated("{apache_hosts}");
    EXPECT_EQ(Read(ModuleFile("conf/custom/site.test.conf")),
              "Header set X-Root \"" + root.toUtf8() + "\"\r\n");
}

} // namespace

class HostBlocksInTemplates : public HostBlockFixture
{
};

// Runs the whole template path instead of the generator alone, with the fixture's starting module
// and no domains, so the only server block is the default one.
TEST_F(HostBlocksInTemplates, ThePlaceholderIsFilledBeforeTheFileIsExpandedAndKeepsTheTemplatesLineEnds)
{
    // The placeholder is in capitals here and in small letters in the other tests, and both must
    // be found. The template has LF line ends, which the result has to follow.
    WriteFile(root + "/config/web/default/templates/web.conf", "top\n{NGINX_HOSTS}\nend {root_dir}\n");
    TAssoc configs(false);
    TAssoc &entry = configs.Add("web.conf");
    entry.Add("comment", "");
    entry.Add("directory_separator", "/");
    entry.Add("encoding", "utf-8");
    entry.Add("destination", root + "/etc/web.conf");
    entry.Add("enabled", true);
    entry.Add("source_dir", "");
    // The task takes its templates as JSON text: one entry per template, keyed by the file name
    // under the templates folder.
    task.in.configs = configs.ToJSON();
    QDir().mkpath(root + "/etc");
    QString unused;
    // Called with an empty text for its effect on the task only. It has to come before
    // GenerateModuleConfigs, which then writes the listen address from what was collected.
    ASSERT_TRUE(Generate(QString(), unused)); // the module's addresses

    ASSERT_TRUE(Launcher::GenerateModuleConfigs(task));
    const QByteArray written = Read(root + "/etc/web.conf");
    // The empty line after "top" is the one each server block starts with.
    EXPECT_TRUE(written.startsWith(
        "top\n\nserver {\n    listen                       127.0.0.1:80 default_server;\n"))
        << written.data();
    EXPECT_TRUE(written.endsWith("    }\n}\n\n\nend " + root.toUtf8() + "\n")) << written.data();
    // The generated blocks use CR LF on their own, so one CR left here would mean that the
    // inserted text was not adapted to the template.
    EXPECT_FALSE(written.contains('\r'));
}
