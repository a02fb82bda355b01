// The update check against a local HTTPS server whose certificate a test authority signed, and a small
// CONNECT proxy: the request, the two attempts, the limits, and what a reply records and shows.

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/utils_system.h"
#include "files.h"
#include "platform/system.h"
#include "spawnchild.h"
#include "startupscope.h"
#include "tasks/cron.h"
#include "windows/fetch/networkfetch.h"
#include "windows/updatecheck.h"
#include "windows/updatefetch.h"
#include "windows/updateform.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <condition_variable>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <optional>
#include <atomic>
#include <thread>

using namespace Tarn;

namespace {

constexpr int WaitMs = 60000;
constexpr qint64 HourMs = 3600000;

// A certificate authority of the test and a server certificate for 127.0.0.1 signed by it.
class TestAuthority
{
public:
    QTemporaryDir folder;

    QString Path(const char *name) const { return folder.filePath(QString::fromLatin1(name)); }

    bool Make() const
    {
        QFile extensions(Path("server.ext"));
        if (!extensions.open(QIODevice::WriteOnly)) {
            return false;
        }
        extensions.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                         "subjectAltName=IP:127.0.0.1\n");
        extensions.close();
        const QString curve = QStringLiteral("ec_paramgen_curve:prime256v1");
        return OpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout",
                        Path("ca.key"), "-out", Path("ca.crt"), "-days", "2", "-subj",
                        "/CN=Corvane test authority", "-addext", "basicConstraints=critical,CA:TRUE",
                        "-addext", "keyUsage=critical,keyCertSign"}) &&
               OpenSsl({"req", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout", Path("server.key"),
                        "-out", Path("server.csr"), "-subj", "/CN=127.0.0.1"}) &&
               OpenSsl({"x509", "-req", "-in", Path("server.csr"), "-CA", Path("ca.crt"), "-CAkey",
                        Path("ca.key"), "-CAcreateserial", "-out", Path("server.crt"), "-days", "2",
                        "-extfile", Path("server.ext")});
    }

    QList<QByteArray> Authorities() const { return {Testing::ReadBytes(Path("ca.crt"))}; }

private:
    bool OpenSsl(const QStringList &arguments) const
    {
        // What openssl reports goes to the test's error output.
        const bool done =
            Testing::RunToEnd(QStringList{"openssl"} + arguments, {"PATH=/usr/bin:/bin"}, folder.path()) == 0;
        EXPECT_TRUE(done) << arguments.join(u' ').toStdString();
        return done;
    }
};

struct TSeenRequest
{
    std::string target;
    httplib::Headers headers;
};

// Runs a server on 127.0.0.1 in a thread of its own; the test sets how it replies.
template <typename Server> class LocalServer
{
public:
    using Reply = std::function<void(const httplib::Request &, httplib::Response &)>;

    template <typename... Arguments> explicit LocalServer(Arguments... arguments) : fServer(arguments...)
    {
        fServer.Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
            Reply reply;
            {
                const std::lock_guard lock(fLock);
                fSeen.push_back({request.target, request.headers});
                reply = fReply;
            }
            if (reply) {
                reply(request, response);
            }
            ++answered;
        });
        port = fServer.bind_to_any_port("127.0.0.1");
        fThread = std::thread([this] {
            fServer.listen_after_bind();
            fEnded = true;
        });
        // A stop before the loop runs does nothing, and the loop would then never end.
        while (!fServer.is_running() && !fEnded) {
            std::this_thread::yield();
        }
    }

    ~LocalServer()
    {
        fServer.stop();
        fThread.join();
    }

    void SetReply(Reply reply)
    {
        const std::lock_guard lock(fLock);
        fReply = std::move(reply);
    }

    std::vector<TSeenRequest> Seen() const
    {
        const std::lock_guard lock(fLock);
        return fSeen;
    }

    int port = -1;
    std::atomic<int> answered = 0;

private:
    Server fServer;
    std::atomic<bool> fEnded = false;
    std::thread fThread;
    mutable std::mutex fLock;
    std::vector<TSeenRequest> fSeen;
    Reply fReply;
};

// A CONNECT proxy that tunnels every request to one port of 127.0.0.1 and keeps each request head.
class ConnectProxy : public QObject
{
public:
    explicit ConnectProxy(quint16 target) : fTarget(target)
    {
        connect(&fServer, &QTcpServer::newConnection, this, &ConnectProxy::Accept);
    }

    bool Listen(const QHostAddress &address, quint16 port = 0) { return fServer.listen(address, port); }
    quint16 Port() const { return fServer.serverPort(); }

    QList<QByteArray> heads;

private:
    void Accept()
    {
        while (QTcpSocket *client = fServer.nextPendingConnection()) {
            auto *upstream = new QTcpSocket(client);
            auto *pending = new QByteArray;
            connect(client, &QObject::destroyed, [pending] { delete pending; });
            connect(client, &QTcpSocket::readyRead, this, [this, client, upstream, pending] {
                if (upstream->state() == QAbstractSocket::ConnectedState) {
                    upstream->write(client->readAll());
                    return;
                }
                pending->append(client->readAll());
                const qsizetype end = pending->indexOf("\r\n\r\n");
                if (end < 0 || upstream->state() != QAbstractSocket::UnconnectedState) {
                    return;
                }
                heads.append(pending->left(end));
                pending->remove(0, end + 4);
                upstream->connectToHost(QHostAddress::LocalHost, fTarget);
            });
            connect(upstream, &QTcpSocket::connected, this, [client, upstream, pending] {
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                upstream->write(*pending);
                pending->clear();
            });
            connect(upstream, &QTcpSocket::readyRead, this,
                    [client, upstream] { client->write(upstream->readAll()); });
            connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    }

    QTcpServer fServer;
    quint16 fTarget;
};

quint16 ClosedPort()
{
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    return server.serverPort();
}

void ReplyWith(httplib::Response &response, const std::string &version)
{
    response.set_content(R"({"text":"<p>Notes of )" + version + R"(</p>","current_version":")" + version +
                             R"(","other":{"a":"b"}})",
                         "application/json");
}

class UpdateCheck : public ::testing::Test
{
protected:
    static inline TestAuthority *authority = nullptr;
    std::unique_ptr<LocalServer<httplib::SSLServer>> server;
    QTemporaryDir root;
    std::optional<Testing::TStartupScope> startup;
    std::unique_ptr<TUpdateCheck> check;

    static void SetUpTestSuite()
    {
        authority = new TestAuthority;
        if (!authority->Make()) {
            delete authority;
            authority = nullptr;
        }
    }

    static void TearDownTestSuite()
    {
        delete authority;
        authority = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(authority, nullptr);
        for (const char *name :
             {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) {
            qunsetenv(name);
        }
        server = std::make_unique<LocalServer<httplib::SSLServer>>(
            authority->Path("server.crt").toLocal8Bit().constData(),
            authority->Path("server.key").toLocal8Bit().constData());
        ASSERT_GT(server->port, 0);
        ASSERT_TRUE(QDir(root.path()).mkpath("system"));
        ASSERT_TRUE(QDir(root.path()).mkpath("logs"));
        WriteFile("system/system.dat", "[main]\r\n\r\nid = abc\r\n");
        startup.emplace(root.path());
        ASSERT_TRUE(
            Log::Logger.Open(root.filePath("logs/general.log"), Platform::LockedOpenMode::Empty).isEmpty());
        (*App)["const"].Add("version", "2.1.0");
        (*App)["settings"]["general"].Add("lang", "English");
        SetState("program_id", "abc");
        SetState("update_server", QStringLiteral("https://127.0.0.1:%1").arg(server->port));
        App->Add("lang");
        for (const char *key :
             {"err_check_update", "upd_caption", "upd_current_version", "upd_info_text", "upd_stop_notify"}) {
            (*App)["lang"].Add(key, QString::fromLatin1(key).toUpper());
        }
        UpdateForm = new TUpdateForm;
        Updater::SetFetchLibraryForTesting(QStringLiteral(CORVANE_FETCH_LIBRARY));
        check = std::make_unique<TUpdateCheck>();
        check->TrustAuthoritiesForTesting(authority->Authorities());
    }

    void TearDown() override
    {
        check.reset();
        server.reset();
        delete UpdateForm;
        Log::Logger.Close();
        startup.reset();
    }

    void WriteFile(const char *relative, const QByteArray &bytes) const
    {
        ASSERT_TRUE(Testing::WriteBytes(root.filePath(QString::fromLatin1(relative)), bytes));
    }

    QString ReadFile(const char *relative) const
    {
        return Testing::ReadText(root.filePath(QString::fromLatin1(relative)));
    }

    void SetState(const char *key, const Variant &value) const
    {
        (*App)["system_settings"][key].SetVal(value);
    }
    Variant State(const char *key) const { return (*App)["system_settings"][key].Val(); }

    void ReplyVersion(const std::string &version)
    {
        server->SetReply([version](const httplib::Request &, httplib::Response &response) {
            ReplyWith(response, version);
        });
    }

    // One check as start-up and the timer make it, waited for to its end.
    void RunCheck()
    {
        check->UpdStart("abc", "2.1.0", "English");
        ASSERT_TRUE(QTest::qWaitFor([this] { return !check->Busy(); }, WaitMs));
    }

    bool NoticeShown() const { return UpdateForm->isVisible(); }
    QString Announced() const { return UpdateForm->findChild<QLabel *>("Label1")->text(); }
    int ErrorBlocks() const { return int(ReadFile("logs/general.log").count("ERR_CHECK_UPDATE")); }
};

TEST_F(UpdateCheck, RequestCarriesEscapedSegmentsAndTheClientHeadersOnly)
{
    server->SetReply([](const httplib::Request &, httplib::Response &response) {
        response.set_header("Set-Cookie", "session=1; Path=/");
        ReplyWith(response, "2.1.0");
    });
    check->UpdStart("id/with space?#", "2.1.0", "Eng%lish");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !check->Busy(); }, WaitMs));
    RunCheck();

    const std::vector<TSeenRequest> seen = server->Seen();
    ASSERT_EQ(seen.size(), 2U);
    const Platform::TOsVersion os = Platform::SystemVersion();
    const std::string osVersion =
        std::to_string(os.Major) + '.' + std::to_string(os.Minor) + '.' + std::to_string(os.Build);
    EXPECT_EQ(seen[0].target, "/update/id%2Fwith%20space%3F%23/" + osVersion + "/2.1.0/Eng%25lish");
    auto header = [](const TSeenRequest &request, const char *name) {
        const auto found = request.headers.find(name);
        return found == request.headers.end() ? std::string("<none>") : found->second;
    };
    EXPECT_EQ(header(seen[0], "User-Agent"), "Corvane");
    EXPECT_EQ(header(seen[0], "Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    EXPECT_EQ(header(seen[0], "Accept-Encoding"), "gzip, deflate");
    for (const TSeenRequest &request : seen) {
        EXPECT_EQ(header(request, "Cookie"), "<none>") << "cookies are neither sent nor kept";
        EXPECT_EQ(header(request, "Authorization"), "<none>");
    }
}

TEST_F(UpdateCheck, ReplyNamingTheRunningVersionRecordsTheCheckOnly)
{
    ReplyVersion("2.1.0");
    const qint64 before = Utils::OS_UnixTimeInMs();
    RunCheck();
    EXPECT_FALSE(NoticeShown());
    EXPECT_GE(State("last_check").ToInt64(), before);
    EXPECT_TRUE(ReadFile("system/system.dat")
                    .contains(QStringLiteral("last_check = %1").arg(State("last_check").ToInt64())))
        << ReadFile("system/system.dat").toStdString();
    EXPECT_EQ(State("last_check_ver").ToString(), "");
    EXPECT_EQ(ErrorBlocks(), 0);
}

TEST_F(UpdateCheck, ANewVersionIsShownAndRemembered)
{
    ReplyVersion("2.2.0");
    SetState("last_check_ver", "2.0.0");
    const qint64 before = Utils::OS_UnixTimeInMs();
    RunCheck();
    ASSERT_TRUE(NoticeShown());
    EXPECT_EQ(Announced(), "2.2.0");
    EXPECT_EQ(State("last_check_ver").ToString(), "2.2.0");
    EXPECT_GE(State("last_check_time").ToInt64(), before);
    const QString file = ReadFile("system/system.dat");
    EXPECT_TRUE(file.contains("last_check_ver  = 2.2.0\r\n")) << file.toStdString();
    EXPECT_TRUE(
        file.contains(QStringLiteral("last_check_time = %1\r\n").arg(State("last_check_time").ToInt64())));
}

TEST_F(UpdateCheck, TheTimerChecksOnlyFourHoursAfterTheLastReplyAndIsArmedOnce)
{
    ReplyVersion("2.1.0");
    QTimer timer;
    timer.setInterval(14400000);
    const qint64 now = Utils::OS_UnixTimeInMs();

    SetState("last_check", now - HourMs);
    check->UpdateTimerTimer(timer);
    EXPECT_FALSE(check->Busy());
    EXPECT_TRUE(timer.isActive());
    const int armed = timer.remainingTime();
    ASSERT_TRUE(QTest::qWaitFor([&] { return timer.remainingTime() < armed; }, WaitMs));
    const int remaining = timer.remainingTime();

    SetState("last_check", now - 4 * HourMs - 1000);
    check->UpdateTimerTimer(timer);
    EXPECT_TRUE(check->Busy());
    EXPECT_LE(timer.remainingTime(), remaining) << "an armed timer keeps its phase";
    ASSERT_TRUE(QTest::qWaitFor([this] { return !check->Busy(); }, WaitMs));
    EXPECT_EQ(server->Seen().size(), 1U);

    QTimer stopped;
    RunState = ExitRequested;
    SetState("last_check", 0LL);
    check->UpdateTimerTimer(stopped);
    EXPECT_FALSE(check->Busy());
    EXPECT_FALSE(stopped.isActive());
}

TEST_F(UpdateCheck, TheSameVersionIsShownAgainOnlyAfterSevenDays)
{
    ReplyVersion("2.2.0");
    const qint64 now = Utils::OS_UnixTimeInMs();
    SetState("last_check_ver", "2.2.0");
    SetState("last_check_time", now - HourMs);
    RunCheck();
    EXPECT_FALSE(NoticeShown());
    EXPECT_EQ(State("last_check_time").ToInt64(), now - HourMs);

    SetState("last_check_time", now - 7 * 24 * HourMs - 1000);
    RunCheck();
    EXPECT_TRUE(NoticeShown());
    EXPECT_GE(State("last_check_time").ToInt64(), now);
}

TEST_F(UpdateCheck, TheIgnoredVersionIsNotShownButALaterOneIs)
{
    ReplyVersion("2.2.0");
    SetState("ignore_ver", "2.2.0");
    RunCheck();
    EXPECT_FALSE(NoticeShown());
    EXPECT_GT(State("last_check").ToInt64(), 0);

    ReplyVersion("2.3.0");
    RunCheck();
    EXPECT_TRUE(NoticeShown());
    EXPECT_EQ(Announced(), "2.3.0");
}

TEST_F(UpdateCheck, RepliesThatAnnounceNothingStillRecordTheCheck)
{
    for (const std::string body :
         {"no json here", "{\"current_version\":\"9.0\"}", "{broken", "{\"text\":\"x\"}"}) {
        server->SetReply([body](const httplib::Request &, httplib::Response &response) {
            response.set_content(body, "text/plain");
        });
        SetState("last_check", 0LL);
        RunCheck();
        EXPECT_FALSE(NoticeShown()) << body;
        EXPECT_GT(State("last_check").ToInt64(), 0) << body;
    }
    EXPECT_EQ(ErrorBlocks(), 0);
}

TEST_F(UpdateCheck, BodiesAreDecodedAsTheirEncodingSays)
{
    const std::string json = R"({"text":"<p>n</p>","current_version":"2.2.0"})";
    const QByteArray zlib = qCompress(QByteArray::fromStdString(json)).mid(4);
    struct TCase
    {
        const char *name;
        std::string encoding;
        std::string body;
        bool shown;
    };
    const TCase cases[] = {
        {"none", "", json, true},
        {"deflate", "deflate", zlib.toStdString(), true},
        {"deflate cut short", "deflate", zlib.left(zlib.size() - 6).toStdString(), false},
        {"damaged", "gzip", "not compressed", false},
        {"unknown encoding", "compress", json, false},
    };
    for (const TCase &test : cases) {
        server->SetReply([&test](const httplib::Request &, httplib::Response &response) {
            response.set_content(test.body, "application/octet-stream");
            if (!test.encoding.empty()) {
                response.set_header("Content-Encoding", test.encoding);
            }
        });
        UpdateForm->hide();
        SetState("last_check_ver", "");
        RunCheck();
        EXPECT_EQ(NoticeShown(), test.shown) << test.name;
    }
    EXPECT_TRUE(ReadFile("logs/general.log").contains("cannot be decoded"));
    EXPECT_TRUE(ReadFile("logs/general.log").contains("ends within its compressed body"));
}

TEST_F(UpdateCheck, TheProxyOfTheEnvironmentServesWhenTheDirectAttemptFails)
{
    ReplyVersion("2.2.0");
    const quint16 closed = ClosedPort();
    SetState("update_server", QStringLiteral("https://127.0.0.1:%1").arg(closed));
    ConnectProxy proxy(quint16(server->port));
    ASSERT_TRUE(proxy.Listen(QHostAddress::LocalHost));
    qputenv("https_proxy",
            QStringLiteral("http://someone:s3cret@127.0.0.1:%1/").arg(proxy.Port()).toLatin1());

    RunCheck();
    EXPECT_TRUE(NoticeShown());
    ASSERT_EQ(proxy.heads.size(), 1);
    const QByteArray head = proxy.heads.first();
    EXPECT_TRUE(head.startsWith(QStringLiteral("CONNECT 127.0.0.1:%1 ").arg(closed).toLatin1()))
        << head.constData();
    EXPECT_FALSE(head.contains("s3cret")) << head.constData();
    EXPECT_FALSE(head.toLower().contains("proxy-authorization")) << head.constData();
    EXPECT_FALSE(ReadFile("logs/general.log").contains("s3cret"));
}

TEST_F(UpdateCheck, AProxyWithoutPortIsReachedOnPort8080)
{
    ReplyVersion("2.2.0");
    SetState("update_server", QStringLiteral("https://127.0.0.1:%1").arg(ClosedPort()));
    ConnectProxy proxy(quint16(server->port));
    QHostAddress address;
    for (int tries = 0; tries < 20 && proxy.Port() == 0; ++tries) {
        address = QHostAddress(QStringLiteral("127.%1.%2.%3")
                                   .arg(QRandomGenerator::global()->bounded(1, 255))
                                   .arg(QRandomGenerator::global()->bounded(1, 255))
                                   .arg(QRandomGenerator::global()->bounded(2, 255)));
        proxy.Listen(address, 8080);
    }
    ASSERT_EQ(proxy.Port(), 8080);
    qputenv("HTTPS_PROXY", address.toString().toLatin1());

    RunCheck();
    EXPECT_TRUE(NoticeShown());
    EXPECT_EQ(proxy.heads.size(), 1);
}

TEST_F(UpdateCheck, BothAttemptsFailingWriteOneErrorBlockAndNoState)
{
    SetState("update_server", QStringLiteral("https://127.0.0.1:%1").arg(ClosedPort()));
    RunCheck();
    EXPECT_EQ(ErrorBlocks(), 1);
    EXPECT_TRUE(ReadFile("logs/general.log").contains("ERROR"));
    EXPECT_EQ(State("last_check").ToInt64(), 0);
    EXPECT_EQ(ReadFile("system/system.dat"), "[main]\r\n\r\nid = abc\r\n");
}

TEST_F(UpdateCheck, AMissingNetworkLibraryIsReportedAndSendsNothing)
{
    ReplyVersion("2.2.0");
    Updater::SetFetchLibraryForTesting(root.filePath("corvane-fetch.so"));
    RunCheck();
    EXPECT_EQ(ErrorBlocks(), 1);
    EXPECT_TRUE(ReadFile("logs/general.log").contains("network library"))
        << ReadFile("logs/general.log").toStdString();
    EXPECT_EQ(server->Seen().size(), 0U);
    EXPECT_EQ(State("last_check").ToInt64(), 0);
}

TEST_F(UpdateCheck, AServerThatIsNotTrustedIsAnError)
{
    ReplyVersion("2.2.0");
    check->TrustAuthoritiesForTesting({});
    RunCheck();
    EXPECT_FALSE(NoticeShown());
    EXPECT_EQ(ErrorBlocks(), 1);
    EXPECT_EQ(server->Seen().size(), 0U) << "no request leaves over an unverified connection";
}

TEST_F(UpdateCheck, ARedirectFromHttpsToHttpIsNotFollowed)
{
    LocalServer<httplib::Server> plain;
    plain.SetReply(
        [](const httplib::Request &, httplib::Response &response) { ReplyWith(response, "2.2.0"); });
    const int plainPort = plain.port;
    server->SetReply([plainPort](const httplib::Request &, httplib::Response &response) {
        response.set_redirect("http://127.0.0.1:" + std::to_string(plainPort) + "/update/x");
    });
    RunCheck();
    EXPECT_TRUE(plain.Seen().empty());
    EXPECT_FALSE(NoticeShown());
    EXPECT_EQ(ErrorBlocks(), 1);
}

TEST_F(UpdateCheck, ABodyOverOneMebibyteIsAbortedAndReported)
{
    server->SetReply([](const httplib::Request &, httplib::Response &response) {
        response.set_content(R"({"text":")" + std::string(1024 * 1024, 'x') +
                                 R"(","current_version":"2.2.0"})",
                             "application/json");
    });
    RunCheck();
    EXPECT_FALSE(NoticeShown());
    EXPECT_EQ(ErrorBlocks(), 1);
    EXPECT_TRUE(ReadFile("logs/general.log").contains("larger than 1048576 bytes"));
    EXPECT_EQ(State("last_check").ToInt64(), 0);
}

TEST_F(UpdateCheck, AServerThatDripsBytesMeetsTheDeadline)
{
    check->SetLimitsForTesting({.inactivityMs = 5000, .deadlineMs = 1500, .maxBody = 1024 * 1024});
    server->SetReply([](const httplib::Request &, httplib::Response &response) {
        response.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink &sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return sink.write(" ", 1);
        });
    });
    RunCheck();
    EXPECT_EQ(ErrorBlocks(), 1);
    EXPECT_TRUE(ReadFile("logs/general.log").contains("did not complete its reply within 1.5 seconds"));
}

TEST_F(UpdateCheck, AServerThatFallsSilentIsReportedAsTimedOut)
{
    check->SetLimitsForTesting({.inactivityMs = 1000, .deadlineMs = 30000, .maxBody = 1024 * 1024});
    server->SetReply([](const httplib::Request &, httplib::Response &response) {
        response.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink &sink) {
            if (offset == 0)
                return sink.write(" ", 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));
            return false;
        });
    });
    RunCheck();
    EXPECT_EQ(ErrorBlocks(), 1);
    const QString log = ReadFile("logs/general.log");
    EXPECT_TRUE(log.contains("sent nothing for 1 seconds")) << log.toStdString();
    EXPECT_FALSE(log.contains("Operation canceled"));
}

// Holds every reply until the test lets it go.
class HeldReplies
{
public:
    void Wait()
    {
        std::unique_lock lock(fLock);
        fChanged.wait(lock, [this] { return fReleased; });
    }

    void Release()
    {
        {
            const std::lock_guard lock(fLock);
            fReleased = true;
        }
        fChanged.notify_all();
    }

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    bool fReleased = false;
};

// A check whose request the server holds until the test releases it.
void StartHeldCheck(LocalServer<httplib::SSLServer> &server, TUpdateCheck &check, HeldReplies &held)
{
    server.SetReply([&held](const httplib::Request &, httplib::Response &response) {
        held.Wait();
        ReplyWith(response, "2.2.0");
    });
    check.UpdStart("abc", "2.1.0", "English");
    ASSERT_TRUE(QTest::qWaitFor([&server] { return server.Seen().size() == 1; }, WaitMs));
}

TEST_F(UpdateCheck, AReplyAfterAnExitRequestDoesNothingAndNoSecondCheckStartsMeanwhile)
{
    HeldReplies held;
    StartHeldCheck(*server, *check, held);
    check->UpdStart("abc", "2.1.0", "English");
    RunState = ExitRequested;
    held.Release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !check->Busy(); }, WaitMs));
    EXPECT_EQ(server->Seen().size(), 1U);
    EXPECT_FALSE(NoticeShown());
    EXPECT_EQ(State("last_check").ToInt64(), 0);
    EXPECT_EQ(ErrorBlocks(), 0);
}

TEST_F(UpdateCheck, AbortEndsTheRequestInFlightWithoutAStep)
{
    HeldReplies held;
    StartHeldCheck(*server, *check, held);
    check->Abort();
    EXPECT_FALSE(check->Busy());
    held.Release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return server->answered == 1; }, WaitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(server->Seen().size(), 1U) << "no second attempt after an abort";
    EXPECT_EQ(ErrorBlocks(), 0);
    EXPECT_EQ(State("last_check").ToInt64(), 0);
}

TEST(SystemProxy, TakesTheFirstVariableSetAndDropsCredentials)
{
    struct TCase
    {
        const char *name;
        std::vector<std::pair<const char *, const char *>> environment;
        QNetworkProxy::ProxyType type;
        const char *host;
        quint16 port;
    };
    const TCase cases[] = {
        {"none set", {}, QNetworkProxy::NoProxy, "", 0},
        {"host and port", {{"https_proxy", "proxy.lan:3128"}}, QNetworkProxy::HttpProxy, "proxy.lan", 3128},
        {"no port", {{"HTTPS_PROXY", "proxy.lan"}}, QNetworkProxy::HttpProxy, "proxy.lan", 8080},
        {"port that is no number",
         {{"http_proxy", "proxy.lan:x1"}},
         QNetworkProxy::HttpProxy,
         "proxy.lan",
         8080},
        {"scheme, credentials and path",
         {{"HTTP_PROXY", "http://me:pw@proxy.lan:3128/"}},
         QNetworkProxy::HttpProxy,
         "proxy.lan",
         3128},
        {"https_proxy before http_proxy",
         {{"http_proxy", "b.lan:2"}, {"https_proxy", "a.lan:1"}},
         QNetworkProxy::HttpProxy,
         "a.lan",
         1},
        {"IPv6 address", {{"https_proxy", "[::1]:3128"}}, QNetworkProxy::HttpProxy, "::1", 3128},
        {"another scheme", {{"https_proxy", "socks5://proxy.lan:1080"}}, QNetworkProxy::NoProxy, "", 0},
        {"no_proxy names the domain",
         {{"https_proxy", "proxy.lan:3128"}, {"no_proxy", "localhost, .Example.org"}},
         QNetworkProxy::NoProxy,
         "",
         0},
        {"no_proxy names another domain",
         {{"https_proxy", "proxy.lan:3128"}, {"NO_PROXY", "ample.org"}},
         QNetworkProxy::HttpProxy,
         "proxy.lan",
         3128},
        {"no_proxy for all",
         {{"https_proxy", "proxy.lan:3128"}, {"no_proxy", "*"}},
         QNetworkProxy::NoProxy,
         "",
         0},
    };
    for (const TCase &test : cases) {
        for (const char *name :
             {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) {
            qunsetenv(name);
        }
        for (const auto &[name, value] : test.environment) {
            qputenv(name, value);
        }
        QNetworkAccessManager client;
        client.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "left.over", 1));
        Updater::ConfigureIdHTTPToUseSystemProxy(client, "update.example.org");
        EXPECT_EQ(client.proxy().type(), test.type) << test.name;
        if (test.type == QNetworkProxy::HttpProxy) {
            EXPECT_EQ(client.proxy().hostName(), test.host) << test.name;
            EXPECT_EQ(client.proxy().port(), test.port) << test.name;
            EXPECT_TRUE(client.proxy().user().isEmpty() && client.proxy().password().isEmpty()) << test.name;
        }
    }
}

} // namespace
