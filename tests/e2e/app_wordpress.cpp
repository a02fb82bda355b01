// A real application the way a PHP developer runs it: Debian's WordPress as a project's web root, its
// database on the demo's MariaDB module, the project switched from nginx to Apache to Caddy in its
// project file with a restart of the program each time, as root and as an ordinary user. Through each
// server WordPress is installed over HTTPS, a post is made through the REST API and read at its pretty
// permalink, and a 5 MB file is uploaded and comes back byte-identical; headless Chromium, trusting the
// local root in a fresh NSS profile, shows the post and the server's demo page without a certificate
// error or mixed content. Its screenshots stay in the build folder (screenshots/).

#include "e2efixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Tarn;
using namespace Tarn::E2E;

namespace {

// The number is also written out in Origin and in CurlOverTls, so a change has to reach all three.
constexpr quint16 HttpsPort = 8443;
constexpr quint16 PhpPort = 9000;
constexpr quint16 DbPort = 3306;
const QString Host = QStringLiteral("wp.test");
const QString Origin = QStringLiteral("https://wp.test:8443");
const QString Password = QStringLiteral("Admin-pass-for-tests-1");

struct TServer
{
    // Used as the http_engine of the project, as the key for ModuleAddress and in the title of the
    // post.
    const char *module;
    const char *demoHost; // the demo project that the server serves
};
constexpr TServer Servers[] = {
    {"nginx", "demo.test"}, {"apache", "web-apache.test"}, {"caddy", "web-caddy.test"}};

struct TReply
{
    // Stays 0 when the output of curl does not end in a number, which no check here accepts.
    int status = 0;
    QByteArray body;
};

// One copy of the installation serves all three servers of a test. The WordPress files,
// wp-config.php, the uploads and the browser's certificate store carry over from server to server,
// while the database and the cookies start afresh for each. The parameter tells whether the
// program runs as an ordinary user.
class E2EWordPress : public TAsRootAndAsUserTest
{
protected:
    void SetUp() override
    {
        TAsRootAndAsUserTest::SetUp();
        // A skip or a failed assertion in the base method only leaves that method, so it has to be
        // asked for here before the copy is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString root = copy.Path("home/wp/public");
        ASSERT_TRUE(QDir().mkpath(root));
        // The links of Debian's tree point into /usr/share and /etc: the copy holds their files.
        const auto [code, output] = RunTool("cp", {"-RL", "/usr/share/wordpress/.", root});
        ASSERT_EQ(code, 0) << output.toStdString();
        // The test writes its own wp-config.php from the sample once the database has an address,
        // and takes a missing file as the sign that this is still to be done.
        ASSERT_TRUE(QFile::remove(root + "/wp-config.php"));
        QFile::remove(root + "/.htaccess");
        // Sends each path that is neither a file nor a folder to index.php, which is what makes
        // the pretty permalinks work under Apache.
        ASSERT_TRUE(copy.Write("home/wp/public/.htaccess", "RewriteEngine On\nRewriteBase /\n"
                                                           "RewriteRule ^index\\.php$ - [L]\n"
                                                           "RewriteCond %{REQUEST_FILENAME} !-f\n"
                                                           "RewriteCond %{REQUEST_FILENAME} !-d\n"
                                                           "RewriteRule . /index.php [L]\n"));
        ASSERT_TRUE(QDir().mkpath(root + "/wp-content/uploads"));
        if (geteuid() == 0 && !GetParam()) {
            // Started by root, PHP runs as www-data, which must write the uploads.
            const auto [chown, said] =
                RunTool("chown", {"-R", "www-data:www-data", root + "/wp-content/uploads"});
            ASSERT_EQ(chown, 0) << said.toStdString();
        }
        // Switched on before the first start, so all the web servers are available and the project
        // file alone decides which one serves WordPress.
        for (const char *module : {"apache", "caddy", "mariadb"})
            ASSERT_TRUE(copy.Write(QString("config/%1/module.ini").arg(module),
                                   "[main]\n\nprofile = default\nenabled = 1\n"));
        QByteArray text;
        // 48 random bytes make 64 base64 characters without padding, 65 with the line end. 81920
        // such lines give 5324800 bytes, a little over 5 MB, that are still plain text.
        for (int i = 0; i < 5 * 1024 * 1024 / 64; ++i) {
            QByteArray line(48, Qt::Uninitialized);
            QRandomGenerator::global()->generate(line.begin(), line.end());
            text += line.toBase64() + '\n';
        }
        // Kept in memory as well, to be compared with what the server sends back.
        upload = text;
        ASSERT_TRUE(copy.Write("notes.txt", upload));
    }

    QString GeneralLog() const { return ReadText(copy.Path("logs/general.log")); }

    // wp-config.php as a developer writes it from the sample: the database on the module's address.
    void Configure() const
    {
        // The quotes belong to the search texts, so only the whole PHP strings are replaced and
        // not the same words in the sample's comments. The database must have its address and
        // password by now.
        QString config = QString::fromUtf8(copy.Read("home/wp/public/wp-config-sample.php"));
        config.replace("'database_name_here'", "'wordpress'")
            .replace("'username_here'", "'root'")
            .replace("'password_here'", "'" + DbPassword() + "'")
            .replace("'localhost'", QString("'%1:%2'").arg(ModuleAddress(copy, "mariadb")).arg(DbPort));
        ASSERT_TRUE(copy.Write("home/wp/public/wp-config.php", config.toUtf8()));
    }

    // The file is there only after the module has set itself up; the test waits until this is no
    // longer empty before it uses the database.
    QString DbPassword() const { return ReadText(copy.Path("data/mariadb/root_password")).trimmed(); }

    // Gives each server a WordPress that is not installed yet. Address, password and port reach
    // the script through $argv, so they need no quoting inside the PHP code.
    void EmptyDatabase() const
    {
        const auto [code, output] = RunTool(
            "php",
            {"-r",
             "$db = new mysqli($argv[1], 'root', $argv[2], '', (int)$argv[3]);"
             "$db->query('DROP DATABASE IF EXISTS wordpress'); $db->query('CREATE DATABASE wordpress');",
             ModuleAddress(copy, "mariadb"), DbPassword(), QString::number(DbPort)});
        ASSERT_EQ(code, 0) << output.toStdString();
    }

    // Reads and writes the same cookie file, which carries the login from one request to the next.
    // Redirects are not followed, so a caller sees the 302 itself.
    TReply Request(const char *server, const QString &path, const QStringList &extra = {}) const
    {
        const auto [code, output] =
            CurlOverTls(copy, Host, ModuleAddress(copy, server), path,
                        QStringList{"--cookie", copy.Path("cookies"), "--cookie-jar", copy.Path("cookies"),
                                    "--write-out", "\n%{http_code}"} +
                            extra);
        TReply reply;
        // The status is written after the body on a line of its own: "<html>\n302" splits into the
        // body "<html>" and 302. Line ends inside the body do no harm, as the last one counts.
        const qsizetype last = output.lastIndexOf('\n');
        reply.body = output.left(last);
        reply.status = output.mid(last + 1).toInt();
        // No ASSERT is possible in a function that returns a value; the callers stop on the status
        // or the body instead.
        EXPECT_EQ(code, 0) << path.toStdString() << ": " << output.toStdString();
        return reply;
    }

    // Joins without encoding anything: callers pass values already form-encoded, with + for a
    // blank and %2F for a slash.
    static QString Form(const QStringList &fields) { return fields.join('&'); }

    // A body that is no JSON object gives an empty object, whose missing keys read as empty
    // strings and fail the caller's next check.
    QJsonObject Json(const TReply &reply) const { return QJsonDocument::fromJson(reply.body).object(); }

    // The steps build on each other: the installation makes the account, the login sets the
    // cookies, these give access to the nonces, and the permalink structure must be saved before
    // the post is made so that its link has the pretty form.
    void InstallAndUse(const char *server)
    {
        // Cookies from the previous server belong to a session in the database that is dropped
        // next.
        QFile::remove(copy.Path("cookies"));
        ASSERT_NO_FATAL_FAILURE(EmptyDatabase());
        const TReply installed =
            Request(server, "/wp-admin/install.php?step=2",
                    {"--data", Form({"weblog_title=Corvane+test", "user_name=admin",
                                     "admin_password=" + Password, "admin_password2=" + Password, "pw_weak=1",
                                     "admin_email=admin%40wp.test", "blog_public=0", "language="})});
        ASSERT_TRUE(installed.body.contains("Success!")) << installed.body.toStdString();

        // The login page sets a test cookie, and WordPress looks for it when the form arrives with
        // testcookie=1.
        Request(server, "/wp-login.php");
        const TReply login = Request(server, "/wp-login.php",
                                     {"--data", Form({"log=admin", "pwd=" + Password, "wp-submit=Log+In",
                                                      "testcookie=1", "redirect_to=%2Fwp-admin%2F"})});
        // A refused login shows the form again with status 200; only a successful one redirects.
        ASSERT_EQ(login.status, 302) << login.body.toStdString();

        const TReply permalinks = Request(server, "/wp-admin/options-permalink.php");
        // WordPress accepts the settings form only with the nonce it put into the page for this
        // session.
        const QRegularExpressionMatch nonce =
            QRegularExpression("name=\"_wpnonce\" value=\"([0-9a-f]+)\"").match(permalinks.body);
        ASSERT_TRUE(nonce.hasMatch()) << permalinks.body.left(2000).toStdString();
        // The form-encoded text of /%year%/%monthnum%/%day%/%postname%/, where %25 is the percent
        // sign itself.
        const QString structure = "%2F%25year%25%2F%25monthnum%25%2F%25day%25%2F%25postname%25%2F";
        const TReply saved = Request(server, "/wp-admin/options-permalink.php",
                                     {"--data", Form({"_wpnonce=" + nonce.captured(1),
                                                      "_wp_http_referer=%2Fwp-admin%2Foptions-permalink.php",
                                                      "selection=custom", "permalink_structure=" + structure,
                                                      "category_base=", "tag_base=", "submit=Save"})});
        ASSERT_EQ(saved.status, 302) << saved.body.left(2000).toStdString();

        // With cookies alone the REST API treats a request as not logged in; this nonce in the
        // X-WP-Nonce header makes the session count.
        const QString restNonce =
            QString::fromUtf8(Request(server, "/wp-admin/admin-ajax.php?action=rest-nonce").body).trimmed();
        const QString title = QString("Served by %1").arg(server);
        const TReply post = Request(server, "/?rest_route=/wp/v2/posts",
                                    {"--header", "X-WP-Nonce: " + restNonce, "--data",
                                     Form({"title=" + QString(title).replace(' ', '+'),
                                           "content=Written+through+the+REST+API.", "status=publish"})});
        ASSERT_EQ(post.status, 201) << post.body.toStdString();
        postLink = Json(post)["link"].toString();
        // Proves that the permalink setting took effect: "Served by nginx" must end in
        // served-by-nginx after year, month and day.
        ASSERT_TRUE(
            QRegularExpression("^https://wp\\.test:8443/[0-9]{4}/[0-9]{2}/[0-9]{2}/served-by-[a-z]+/$")
                .match(postLink)
                .hasMatch())
            << postLink.toStdString();
        // CurlOverTls puts the origin in front itself, so only the path is passed on.
        const TReply shown = Request(server, postLink.mid(Origin.size()));
        EXPECT_EQ(shown.status, 200);
        EXPECT_TRUE(shown.body.contains(title.toUtf8()))
            << ReadText(copy.Path("logs/php/php_errors.log")).right(3000).toStdString();

        // The file is the raw request body and its name comes from the header. --data-binary
        // matters: --data would strip the line ends and the comparison below would fail.
        const TReply media =
            Request(server, "/?rest_route=/wp/v2/media",
                    {"--header", "X-WP-Nonce: " + restNonce, "--header",
                     "Content-Disposition: attachment; filename=notes.txt", "--header",
                     "Content-Type: text/plain", "--data-binary", "@" + copy.Path("notes.txt")});
        ASSERT_EQ(media.status, 201) << media.body.left(2000).toStdString();
        const QString source = Json(media)["source_url"].toString();
        ASSERT_TRUE(source.startsWith(Origin + "/wp-content/uploads/")) << source.toStdString();
        // Not through Request, whose status line would be added to the bytes. --fail turns an HTTP
        // error into an exit code instead of an error page.
        const auto [code, fetched] =
            CurlOverTls(copy, Host, ModuleAddress(copy, server), source.mid(Origin.size()), {"--fail"});
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(fetched == upload) << "the upload came back with " << fetched.size() << " bytes";
    }

    // Chromium on the url through the server's address, trusting the local root only through its own NSS
    // profile: false with what it said when the page did not show as it should.
    void ExpectTheBrowserShows(const char *server, const QString &host, const QString &url,
                               const QString &text)
    {
        const QString browser = copy.Path("browser");
        const QString nssdb = "sql:" + browser + "/.pki/nssdb";
        // Made at the first call and used again for the later ones, as the local root stays the
        // same for the whole copy.
        if (!QFileInfo::exists(browser + "/.pki/nssdb")) {
            ASSERT_TRUE(QDir().mkpath(browser + "/.pki/nssdb"));
            // Creates the store without a password, so that nothing asks for one. The trust "C,,"
            // below makes the root a valid issuer for TLS servers only.
            ASSERT_EQ(RunTool("certutil", {"-d", nssdb, "-N", "--empty-password"}).first, 0);
            const auto [code, output] =
                RunTool("certutil", {"-d", nssdb, "-A", "-t", "C,,", "-n", "local-root", "-i",
                                     copy.Path("data/ssl/root/cert.crt")});
            ASSERT_EQ(code, 0) << output.toStdString();
        }
        const QString shots = QCoreApplication::applicationDirPath() + "/screenshots";
        ASSERT_TRUE(QDir().mkpath(shots));
        // A profile and a screenshot for each way of running, server and host, so nothing cached
        // from one server can show up in the check of another.
        const QString name = QString("%1-%2-%3").arg(GetParam() ? "user" : "root", server, host);
        // The resolver rule sends the host to the module's address without DNS, while the
        // certificate is still checked against the host name.
        QStringList flags{"--headless",
                          "--disable-gpu",
                          "--disable-quic",
                          "--no-first-run",
                          "--disable-background-networking",
                          "--disable-component-update",
                          "--disable-sync",
                          "--user-data-dir=" + browser + "/profile-" + name,
                          "--enable-logging=stderr",
                          "--window-size=1280,900",
                          QString("--host-resolver-rules=MAP %1 %2").arg(host, ModuleAddress(copy, server))};
        if (geteuid() == 0)
            flags << "--no-sandbox"; // Chromium refuses to run as root with its sandbox
        QProcess chromium;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Chromium looks for .pki/nssdb below HOME, so this is what makes it use the store with
        // the local root.
        environment.insert("HOME", browser);
        chromium.setProcessEnvironment(environment);
        // Runs twice on the same QProcess, which can start again only after the previous run has
        // ended.
        const auto run = [&](const QStringList &what) {
            chromium.start("chromium", flags + what + QStringList{url});
            EXPECT_TRUE(chromium.waitForFinished(120000)) << name.toStdString();
            return std::pair{QString::fromUtf8(chromium.readAllStandardOutput()),
                             QString::fromUtf8(chromium.readAllStandardError())};
        };
        // The page after its scripts comes on standard output and the browser's log on standard
        // error, so the text is searched in the page alone.
        const auto [dom, log] = run({"--dump-dom"});
        EXPECT_TRUE(dom.contains(text)) << name.toStdString() << ":\n"
                                        << dom.left(3000).toStdString() << log.toStdString();
        // The expected text can be there although some resource of the page was refused, which
        // only the log tells.
        for (const char *fault : {"ERR_CERT", "net_error -2", "Mixed Content"})
            EXPECT_FALSE(log.contains(fault)) << name.toStdString() << ":\n" << log.toStdString();
        const QString shot = shots + "/" + name + ".png";
        // The folder outlives the copy: a picture from an earlier run would otherwise pass the
        // size check.
        QFile::remove(shot);
        run({"--screenshot=" + shot});
        EXPECT_TRUE(QFileInfo(shot).size() > 0) << shot.toStdString();
    }

    QByteArray upload;
    // Set by InstallAndUse for the current server and read by the browser check right after it.
    QString postLink;
};

// Each round writes the project file before the start, waits until the servers listen, uses the
// site and ends the program completely, so that the next round finds its addresses and ports free.
TEST_P(E2EWordPress, InstallsAndServesThroughEveryWebServer)
{
    for (const TServer &server : Servers) {
        SCOPED_TRACE(server.module);
        ASSERT_TRUE(WritePhpProject(copy, "wp", Host, server.module));
        auto program = Start();
        ASSERT_TRUE(program->Running());
        // The password file is part of being ready, as Configure and EmptyDatabase both read it.
        ASSERT_TRUE(WaitFor(
            [&] {
                return Listens(ModuleAddress(copy, server.module), HttpsPort) &&
                       Listens(ModuleAddress(copy, "php"), PhpPort) &&
                       Listens(ModuleAddress(copy, "mariadb"), DbPort) && !DbPassword().isEmpty();
            },
            120000))
            << GeneralLog().toStdString();
        // True in the first round only; later servers run on the same configuration and database
        // module.
        if (!QFileInfo::exists(copy.Path("home/wp/public/wp-config.php"))) {
            ASSERT_NO_FATAL_FAILURE(Configure());
        }
        ASSERT_NO_FATAL_FAILURE(InstallAndUse(server.module));
        // Not wrapped like the calls above: when the browser check fails, the round goes on to the
        // demo page and the orderly exit.
        ExpectTheBrowserShows(server.module, Host, postLink, QString("Served by %1").arg(server.module));
        ExpectTheBrowserShows(server.module, server.demoHost,
                              QString("https://%1:8443/").arg(server.demoHost), "<p>PHP 8.");
        EXPECT_EQ(Cvn(copy, {"exit"}).first, 0);
        ASSERT_TRUE(program->WaitForExit(60000));
        // The end of the program itself is not enough; its modules are processes of their own and
        // have to be gone as well.
        ASSERT_TRUE(WaitFor([&] { return ProcessesInside(copy.Root()).isEmpty(); }, 60000))
            << ProcessesInside(copy.Root()).join('\n').toStdString();
    }
    const QString errors = ErrorReports(GeneralLog());
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
}

// false is the run as root, which is skipped without root rights; true is the run as an ordinary
// user.
INSTANTIATE_TEST_SUITE_P(AsRootAndAsAnOrdinaryUser, E2EWordPress, ::testing::Values(false, true),
                         &E2EWordPress::Name);

} // namespace
