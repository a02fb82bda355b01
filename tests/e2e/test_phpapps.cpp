// A front-controller PHP application, as frameworks make them, served by each of the demo's web servers
// as the shipped templates make them, as root (workers as www-data) and as an ordinary user: a pretty
// path reaches index.php, PHP sees the Host header with its port and HTTPS, a 5 MB upload arrives
// whole, the session lasts from one request to the next and PHP's error log is written.

#include "e2efixture.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Tarn;
using namespace Tarn::E2E;

namespace {

constexpr quint16 HttpsPort = 8443;
constexpr quint16 PhpPort = 9000;
constexpr qsizetype UploadSize = 5 * 1024 * 1024;
const QString Host = QStringLiteral("app.test");

// One server of the loop and the HTTP version that its TLS listeners speak with curl.
struct TServer
{
    const char *module;
    const char *httpVersion;
};
// nginx 1.22 switches HTTP/2 on only in the generated listen lines, which stay as they are.
constexpr TServer Servers[] = {{"nginx", "1.1"}, {"apache", "2"}, {"caddy", "2"}};

class E2EPhpApps : public TAsRootAndAsUserTest
{
protected:
    void SetUp() override
    {
        TAsRootAndAsUserTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(Testing::CopyTree(CORVANE_E2E_FIXTURES "/frontcontroller", copy.Path("home/app")));
        ASSERT_TRUE(WritePhpProject(copy, "app", Host, "nginx"));
        QByteArray bytes(UploadSize, Qt::Uninitialized);
        QRandomGenerator::global()->generate(bytes.begin(), bytes.end());
        ASSERT_TRUE(copy.Write("upload.bin", bytes));
        uploadDigest = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
    }

    QString Request(const char *server, const QString &path, const QStringList &extra = {}) const
    {
        const auto [code, output] =
            CurlOverTls(copy, Host, ModuleAddress(copy, server), path,
                        QStringList{"--cookie", copy.Path("cookies"), "--cookie-jar", copy.Path("cookies"),
                                    "--http2", "--write-out", "version=%{http_version}\n"} +
                            extra);
        EXPECT_EQ(code, 0) << server << " " << path.toStdString() << ": " << output.toStdString();
        return QString::fromUtf8(output);
    }

    void ExpectTheApplicationWorks(const TServer &server)
    {
        SCOPED_TRACE(server.module);
        QFile::remove(copy.Path("cookies"));
        const QString path = "/blog/2026/12/hello-world/?page=2";
        const QString first = Request(server.module, path);
        EXPECT_TRUE(first.contains("uri=" + path + "\n")) << first.toStdString();
        EXPECT_TRUE(first.contains("host=app.test:8443\n")) << first.toStdString();
        EXPECT_TRUE(first.contains("https=on\n")) << first.toStdString();
        EXPECT_TRUE(first.contains("visits=1\n")) << first.toStdString();
        EXPECT_TRUE(first.contains(QString("version=%1\n").arg(server.httpVersion))) << first.toStdString();

        const QString upload =
            Request(server.module, "/media", {"--form", "file=@" + copy.Path("upload.bin")});
        EXPECT_TRUE(upload.contains(QString("upload=%1 %2\n").arg(uploadDigest).arg(UploadSize)))
            << upload.toStdString();
        EXPECT_TRUE(upload.contains("visits=2\n")) << "the session is lost: " << upload.toStdString();
        EXPECT_TRUE(ReadText(copy.Path("logs/php/php_errors.log")).contains("front controller: " + path))
            << "PHP's error log was not written";
    }

    QString uploadDigest;
};

TEST_P(E2EPhpApps, ServesAFrontControllerApplicationOnEveryWebServer)
{
    for (const char *module : {"apache", "caddy"})
        ASSERT_TRUE(copy.Write(QString("config/%1/module.ini").arg(module),
                               "[main]\n\nprofile = default\nenabled = 1\n"));
    // A user switches the project's server in its file and starts the program again.
    for (const TServer &server : Servers) {
        ASSERT_TRUE(WritePhpProject(copy, "app", Host, server.module));
        auto program = Start();
        ASSERT_TRUE(program->Running());
        ASSERT_TRUE(WaitFor(
            [&] {
                return Listens(ModuleAddress(copy, server.module), HttpsPort) &&
                       Listens(ModuleAddress(copy, "php"), PhpPort);
            },
            60000))
            << ReadText(copy.Path("logs/general.log")).toStdString();
        ExpectTheApplicationWorks(server);
        EXPECT_EQ(Cvn(copy, {"exit"}).first, 0);
        ASSERT_TRUE(program->WaitForExit(60000));
        // The next start needs the addresses and ports that these servers held.
        ASSERT_TRUE(WaitFor([&] { return ProcessesInside(copy.Root()).isEmpty(); }, 60000))
            << ProcessesInside(copy.Root()).join('\n').toStdString();
    }
    const QString errors = ErrorReports(ReadText(copy.Path("logs/general.log")));
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(AsRootAndAsAnOrdinaryUser, E2EPhpApps, ::testing::Values(false, true),
                         &E2EPhpApps::Name);

} // namespace
