// The start-up's HTTP server and its start check through real sockets and the installation's own
// command-line tool.

#include "api/webserv.h"
#include "app/server.h"
#include "files.h"
#include "network.h"
#include "tail_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Tarn;
using namespace std::chrono_literals;

namespace {

// Gives every test an installation folder with the files the server needs, a free port on the
// loopback address and the settings that point to them. The environment for started tools is one
// string in which each NAME=value entry ends with a null character and one more null closes the
// list. Its PATH puts the installation's own bin folder first.
class StartupServer : public Testing::TTailTest
{
protected:
    void SetUp() override
    {
        TTailTest::SetUp();
        // A fixed value, because InstallTool writes the same hash into the address that the tool
        // calls.
        api_hash = QString(64, u'A');
        ASSERT_TRUE(Testing::WriteBytes(root_dir + "/system/mime.types", "html=text/html\n"));
        ASSERT_TRUE(Testing::WriteBytes(root_dir + "/system/public_html/index.html", "<p>panel</p>"));
        AddLang({"launching_emb_serv", "err_mime_not_found", "err_emb_root_not_found",
                 "err_emb_serv_not_started", "err_reading_file"});
        port = Testing::FreePort();
        ASSERT_NE(port, 0);
        TAssoc &general = (*App)["settings"]["general"];
        general.Add("api_ip", "127.0.0.1");
        general.Add("api_port", QString::number(port));
        (*App)["environment_init_proc"].SetVal("PATH=" + root_dir + "/bin:/usr/bin:/bin" + QChar(0) +
                                               "HOME=" + root_dir + QChar(0) + QChar(0));
    }
    void TearDown() override
    {
        // The server is a global that outlives the test, so it is stopped here, before the base
        // class tears down its own part.
        Starter::WebServ.reset();
        TTailTest::TearDown();
    }

    void SetGeneral(const char *key, const QString &value)
    {
        (*App)["settings"]["general"][key].SetVal(value);
    }

    // The tool of the installation, pointed at this run's API, or a stand-in script.
    void InstallTool(const QByteArray &script = {})
    {
        const QString tool = root_dir + "/bin/cvn";
        QDir().mkpath(root_dir + "/bin");
        // Without a script the real tool is copied from the source folder named by the environment
        // variable; otherwise the script takes its place under the same name.
        if (script.isEmpty()) {
            ASSERT_TRUE(
                QFile::copy(qEnvironmentVariable("CORVANE_SOURCE_DIR") + "/installation/bin/cvn", tool));
        } else {
            ASSERT_TRUE(Testing::WriteBytes(tool, script));
        }
        // A freshly written script has no execute permission, and without it the tool could not be
        // started.
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(Testing::WriteBytes(
            root_dir + "/data/cvn.conf",
            QStringLiteral("http://127.0.0.1:%1/api/cmd/%2\r\n").arg(port).arg(api_hash).toUtf8()));
    }

    // Requests the check and then hangs with a child in its group: still a failed check.
    void InstallHangingTool()
    {
        // The script needs bash, since /dev/tcp is a feature of that shell. It stores its own
        // process id, sends the request, starts a sleep of 60 seconds, stores the id of that child
        // too and waits for it. The test reads both files to see whether both processes are gone.
        InstallTool("#!/bin/bash\necho $$ > \"$(dirname \"$0\")/../tool.pid\"\n"
                    "exec 3<>/dev/tcp/127.0.0.1/" +
                    QByteArray::number(port) +
                    "\nprintf 'GET /startcheck HTTP/1.0\\r\\n\\r\\n' >&3\nsleep 60 &\necho $! > "
                    "\"$(dirname \"$0\")/../child.pid\"\nwait\n");
    }

    std::uint16_t port = 0;
};

} // namespace

TEST(ApiPort, OnlyWholeNumbersFromOneTo65535)
{
    // Spaces around the number are ignored, but "80a" and "8.5" are refused rather than cut to 80
    // and 8. Values above 65535 must not wrap around in 16 bits, where 70000 would turn into 4464.
    const struct
    {
        const char *text;
        int port; // -1: refused
    } cases[] = {{"8780", 8780}, {" 80 ", 80}, {"1", 1}, {"65535", 65535}, {"0", -1},  {"65536", -1},
                 {"70000", -1},  {"-1", -1},   {"", -1}, {"80a", -1},      {"8.5", -1}};
    for (const auto &c : cases) {
        const auto port = Starter::ApiPort(QString::fromLatin1(c.text));
        // A refused text gives an empty result, shown here as -1, which no real port can equal.
        EXPECT_EQ(port ? int(*port) : -1, c.port) << c.text;
    }
}

TEST_F(StartupServer, ListensAndServesThePublicPages)
{
    ASSERT_TRUE(Starter::StartServer());
    ASSERT_TRUE(ServStarted) << GeneralLog().toStdString();
    ASSERT_TRUE(Starter::WebServ && Starter::WebServ->Active());
    EXPECT_EQ(Starter::WebServ->Port(), port);
    EXPECT_TRUE(GeneralLog().contains("launching_emb_serv text"));
}

TEST_F(StartupServer, NoAddressStartsNoServer)
{
    // An empty address means that no server is wanted: the call still succeeds and nothing is
    // logged.
    SetGeneral("api_ip", "");
    EXPECT_TRUE(Starter::StartServer());
    EXPECT_FALSE(ServStarted);
    EXPECT_FALSE(Starter::WebServ);
    EXPECT_EQ(GeneralLog(), "");
}

TEST_F(StartupServer, MissingFilesOfTheServerAreFatal)
{
    QFile::remove(root_dir + "/system/mime.types");
    QDir(root_dir + "/system/public_html").removeRecursively();
    // False means that start-up cannot go on. The MIME file is checked before the public folder,
    // and the first failure ends the check, so only one of the two is reported.
    EXPECT_FALSE(Starter::StartServer());
    EXPECT_TRUE(GeneralLog().contains("err_mime_not_found text"));
    EXPECT_FALSE(GeneralLog().contains("err_emb_root_not_found")) << "the MIME file is reported alone";

    // With the MIME file back in place, the next call gets as far as the public folder, which is
    // still absent.
    ASSERT_TRUE(Testing::WriteBytes(root_dir + "/system/mime.types", "html=text/html\n"));
    EXPECT_FALSE(Starter::StartServer());
    EXPECT_TRUE(GeneralLog().contains("err_emb_root_not_found text"));
    EXPECT_FALSE(ServStarted);
}

TEST_F(StartupServer, AServerThatCannotStartIsReportedAndStartUpGoesOn)
{
    // Unlike missing files, a bad port leaves the return value true and only ServStarted false.
    // The log is not emptied between the cases, so the reason for port 0 is searched with its
    // quotes; a bare 0 would already match the 70000 of the first case.
    const struct
    {
        const char *port;
        const char *reason;
    } cases[] = {{"70000", "70000"}, {"0", "\"0\""}, {"eighty", "eighty"}};
    for (const auto &c : cases) {
        SetGeneral("api_port", QString::fromLatin1(c.port));
        EXPECT_TRUE(Starter::StartServer());
        EXPECT_FALSE(ServStarted);
        EXPECT_TRUE(GeneralLog().contains("err_emb_serv_not_started text"));
        EXPECT_TRUE(GeneralLog().contains(QString::fromLatin1(c.reason))) << GeneralLog().toStdString();
    }
}

TEST_F(StartupServer, AMissingMenuFileIsNoError)
{
    EXPECT_TRUE(Starter::ReadProgramMenu());
    EXPECT_EQ(GeneralLog(), "");
}

TEST_F(StartupServer, TheToolOfTheInstallationPassesTheStartCheck)
{
    InstallTool();
    ASSERT_TRUE(Starter::StartServer());
    ASSERT_TRUE(ServStarted);
    // Passing needs the whole round trip: the tool reads its address from data/cvn.conf and its
    // request must reach the running server.
    EXPECT_TRUE(Starter::RunStartCheck());
    EXPECT_TRUE(Checked);
    EXPECT_FALSE((*App)["tasks"].IsSet("startcheck")) << "the check leaves no task record behind";
}

TEST_F(StartupServer, AToolThatNeverRequestsFailsTheCheckAfterTwoSeconds)
{
    // The tool exits with 0, yet the check fails, because what counts is the request and not the
    // exit code. The check keeps waiting for it for at least two seconds.
    InstallTool("#!/bin/sh\nexit 0\n");
    ASSERT_TRUE(Starter::StartServer());
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(Starter::RunStartCheck());
    EXPECT_GE(timer.elapsed(), 2000);
    EXPECT_FALSE(Checked);
}

TEST_F(StartupServer, AHangingToolIsKilledWithItsGroupAtTheTimeLimit)
{
    InstallHangingTool();
    ASSERT_TRUE(Starter::StartServer());
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(Starter::RunStartCheck(1s));
    // The bound lies far below the 60 seconds of the sleep, so it shows that the check did not
    // wait for the child to finish.
    EXPECT_LT(timer.elapsed(), 10000);
    // Both processes are examined, since killing the tool alone would leave the sleep running.
    for (const char *file : {"/tool.pid", "/child.pid"}) {
        QFile pidFile(root_dir + file);
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly)) << file;
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
        // The tool is reaped by the helper; its child is reaped by init once killed.
        bool gone = false;
        // Polls every 10 ms for up to 3000 rounds, about 30 seconds. A process counts as gone when
        // its stat file cannot be opened or shows the state Z, meaning it has ended but is not yet
        // reaped; the state follows the bracketed name, hence the ") Z ".
        for (int i = 0; i < 3000 && !gone; ++i, usleep(10000)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            gone = !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
        }
        EXPECT_TRUE(gone) << file;
    }
}

TEST_F(StartupServer, TheTimeLimitHoldsWhenQuitWasAskedBeforeTheLoopRuns)
{
    // Once quit was asked before the application's loop has run, nested event loops return at once;
    // the check must still end at its limit.
    InstallHangingTool();
    ASSERT_TRUE(Starter::StartServer());
    // Asks to quit while no loop is running, which is the situation the check has to cope with.
    QCoreApplication::exit(0);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(Starter::RunStartCheck(1s));
    EXPECT_LT(timer.elapsed(), 10000);
    // The application's loop clears the quit request again, for the tests that follow.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    // The queued call runs inside this loop and ends it at once, so exec returns instead of
    // blocking the test.
    QCoreApplication::exec();
}
