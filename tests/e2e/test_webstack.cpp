// The demo's web stack on a plain copy of the demo installation, switched through the API: php-fpm
// behind nginx, Apache and Caddy serves the demo page over HTTPS with certificates signed by the local
// root that the program made, a server switched off closes its port, and the exit leaves no server,
// hosts entry or lock behind. As root the servers drop to www-data; as an ordinary user they run as
// that user.

#include "e2efixture.h"
#include "unprivileged.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using namespace Tarn;
using namespace Tarn::E2E;

namespace {

constexpr int StartTimeout = 60000;
constexpr quint16 HttpsPort = 8443;
constexpr quint16 PhpPort = 9000;

// The page at https://host:8443/ from address, trusting only the local root; the curl error otherwise.
QString FetchOverTls(const TInstallationCopy &copy, const QString &host, const QString &address)
{
    QProcess curl;
    curl.setProcessChannelMode(QProcess::MergedChannels);
    curl.start("curl",
               {"--silent", "--show-error", "--fail", "--max-time", "20", "--noproxy", "*", "--resolve",
                QString("%1:%2:%3").arg(host).arg(HttpsPort).arg(address), "--cacert",
                copy.Path("data/ssl/root/cert.crt"), QString("https://%1:%2/").arg(host).arg(HttpsPort)});
    curl.waitForFinished(30000);
    return QString::fromUtf8(curl.readAll());
}

class E2EWebStack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
        // The test switches the web servers on itself.
        for (const char *module : {"nginx", "php"}) {
            const QString file = QString("config/%1/module.ini").arg(module);
            const QString text = QString::fromUtf8(copy.Read(file));
            ASSERT_TRUE(text.contains("enabled = 1")) << file.toStdString();
            ASSERT_TRUE(copy.Write(file, QString(text).replace("enabled = 1", "enabled = 0").toUtf8()));
        }
    }

    QString GeneralLog() const { return ReadText(copy.Path("logs/general.log")); }
    QString Certificate(const QString &relative) const { return QString::fromUtf8(copy.Read(relative)); }

    // Starts the program, as the user "nobody" when asked to while running as root, and waits until
    // its API answers.
    std::unique_ptr<TRunningProgram> Start(bool unprivileged) const
    {
        const QString id = QString::number(Testing::kNobody);
        auto program = !unprivileged || geteuid() != 0
                           ? std::make_unique<TRunningProgram>(copy.Program())
                           : std::make_unique<TRunningProgram>(
                                 "/usr/bin/setpriv", QStringList{"--reuid=" + id, "--regid=" + id,
                                                                 "--clear-groups", "--", copy.Program()});
        EXPECT_TRUE(
            WaitFor([&] { return Cvn(copy, {"modules"}).first == 0 || !program->Running(); }, StartTimeout) &&
            program->Running())
            << GeneralLog().toStdString() << program->ErrorOutput().toStdString();
        return program;
    }

    void SwitchOn(const char *module, quint16 port = HttpsPort)
    {
        const QString failure = E2E::SwitchOn(copy, module, port);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    void ExpectPage(const QString &host, const char *server, const QString &appEnv)
    {
        const QString page = FetchOverTls(copy, host, ModuleAddress(copy, server));
        EXPECT_TRUE(QRegularExpression("<p>PHP 8\\.[0-9]+\\.[0-9]+</p>").match(page).hasMatch())
            << server << ": " << page.toStdString();
        EXPECT_TRUE(page.contains("<p>APP_ENV = " + appEnv + "</p>")) << server << ": " << page.toStdString();
    }

    void ServeTheDemoProjects(bool unprivileged)
    {
        auto program = Start(unprivileged);
        ASSERT_TRUE(program->Running());
        ASSERT_NO_FATAL_FAILURE(SwitchOn("php", PhpPort));
        ASSERT_NO_FATAL_FAILURE(SwitchOn("nginx"));
        ExpectPage("demo.test", "nginx", "development");
        ExpectPage("www.demo.test", "nginx", "development");
        ASSERT_NO_FATAL_FAILURE(SwitchOn("apache"));
        ExpectPage("web-apache.test", "apache", "apache-demo");
        ASSERT_NO_FATAL_FAILURE(SwitchOn("caddy"));
        ExpectPage("web-caddy.test", "caddy", "caddy-demo");

        const QString nginx = ModuleAddress(copy, "nginx");
        EXPECT_EQ(Cvn(copy, {"off", "nginx"}).first, 0);
        EXPECT_TRUE(WaitFor([&] { return !Listens(nginx, HttpsPort); }, StartTimeout));
        EXPECT_TRUE(Listens(ModuleAddress(copy, "apache"), HttpsPort)) << "only nginx was switched off";
        ASSERT_NO_FATAL_FAILURE(SwitchOn("nginx"));
        ASSERT_TRUE(HostsBlock(copy).contains(" demo.test")) << HostsBlock(copy).toStdString();

        EXPECT_EQ(Cvn(copy, {"exit"}).first, 0);
        ASSERT_TRUE(program->WaitForExit(StartTimeout)) << GeneralLog().toStdString();
        EXPECT_EQ(program->ExitCode(), 0) << program->ErrorOutput().toStdString();
        EXPECT_TRUE(WaitFor([&] { return ProcessesInside(copy.Root()).isEmpty(); }, StartTimeout))
            << ProcessesInside(copy.Root()).join('\n').toStdString();
        for (const char *server : {"nginx", "apache", "caddy"})
            EXPECT_FALSE(Listens(ModuleAddress(copy, server), HttpsPort)) << server;
        EXPECT_EQ(HostsBlock(copy), "");
        EXPECT_EQ(QDir(copy.Path("temp")).entryList({"*.lock"}, QDir::Files), QStringList());
        const QString errors = ErrorReports(GeneralLog());
        EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
        EXPECT_EQ(GeneralLog().count("Made the local root certificate"), 1) << GeneralLog().toStdString();
        EXPECT_TRUE(GeneralLog().contains(copy.Path("data/ssl/root/cert.crt")));
        EXPECT_EQ(QFile::permissions(copy.Path("data/ssl/root/cert.key")) & 0x0077, 0) << "owner only";
    }

    // Nothing but a copy: the program makes the local root.
    TInstallationCopy copy{TInstallationCopy::LocalRoot::Missing};
};

TEST_F(E2EWebStack, ServesTheDemoProjectsAsAnOrdinaryUser)
{
    if (geteuid() == 0)
        Testing::GiveToUnprivileged(copy.Root());
    ServeTheDemoProjects(true);
}

TEST_F(E2EWebStack, ServesTheDemoProjectsAsRootWithWorkersAsWwwData)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    // The workers must reach the web root, as in any installation that root runs.
    ASSERT_TRUE(QFile::setPermissions(copy.Root(), QFile::permissions(copy.Root()) | QFile::ExeOther |
                                                       QFile::ReadOther | QFile::ExeGroup |
                                                       QFile::ReadGroup));
    ServeTheDemoProjects(false);
}

TEST_F(E2EWebStack, ASecondRunKeepsTheRootAndTheUnchangedCertificates)
{
    const QStringList certificates = {"data/ssl/root/cert.crt", "data/ssl/modules/nginx/cert.crt",
                                      "data/ssl/projects/demo.test/cert.crt"};
    if (geteuid() == 0)
        Testing::GiveToUnprivileged(copy.Root());
    QStringList first;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto program = Start(true);
        ASSERT_TRUE(program->Running());
        if (run == 0) {
            ASSERT_NO_FATAL_FAILURE(SwitchOn("php", PhpPort));
            ASSERT_NO_FATAL_FAILURE(SwitchOn("nginx"));
        } else {
            // Switched on in the first run, both start with the program now.
            ASSERT_TRUE(
                WaitFor([&] { return Listens(ModuleAddress(copy, "nginx"), HttpsPort); }, StartTimeout))
                << GeneralLog().toStdString();
        }
        ExpectPage("demo.test", "nginx", "development");
        QStringList texts;
        for (const QString &file : certificates)
            texts << Certificate(file);
        if (run == 0)
            first = texts;
        else
            EXPECT_EQ(texts, first);
        EXPECT_EQ(Cvn(copy, {"exit"}).first, 0);
        ASSERT_TRUE(program->WaitForExit(StartTimeout));
    }
    EXPECT_FALSE(first.contains(QString()));
}

} // namespace
