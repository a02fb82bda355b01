// The program's whole start on a copy of the demo installation, reached through
// its own command-line tool and a plain HTTP request, its exit and restart, and
// the starts that stay without Started or end at once.

#include "core/assocarrays.h"
#include "e2efixture.h"
#include "network.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Tarn;
using namespace Tarn::E2E;

namespace {

// Milliseconds, the upper bound of a wait; the polls below stop as soon as their condition holds.
constexpr int StartTimeout = 30000;
// The title tag in a reply is the tests' sign that the panel itself is served; an answer to the
// start check alone does not count.
const QString Panel = QStringLiteral("<title>Corvane</title>");

// The callback only copies general/api_ip out and changes no setting. The copy is taken by
// non-const reference because EditSettings hands out the settings for writing.
QString ApiAddress(TInstallationCopy &copy)
{
    QString ip;
    copy.EditSettings(
        [&](AssocArrays::TAssoc &settings) { ip = settings["general"]["api_ip"].Val().ToString(); });
    return ip;
}

// One GET request; the reply's status line and body, empty when nothing
// answered.
QString Get(const QString &ip, quint16 port, const QByteArray &path)
{
    return QString::fromUtf8(Testing::RawGet(ip, port, path));
}

// Finds the 64 upper-case hex digits between "/api/cmd/" and the line's CRLF in data/cvn.conf.
// Text that does not fit exactly, such as 63 digits or lower-case ones, gives an empty string,
// which callers take as "no token yet".
QString Token(const TInstallationCopy &copy)
{
    const QRegularExpressionMatch match = QRegularExpression("/api/cmd/([0-9A-F]{64})\\r\\n")
                                              .match(QString::fromUtf8(copy.Read("data/cvn.conf")));
    return match.hasMatch() ? match.captured(1) : QString();
}

// GoogleTest builds a new fixture for each test, so each has its own copy. The copy is a member
// and the running program a local of the test body, so the program object is destroyed before the
// installation it runs from.
class E2ETail : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, and stops SetUp before it reads
        // the address from an unusable copy.
        ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
        ip = ApiAddress(copy);
    }

    // Sends a new request at each call, so it can be polled. It is false both when nothing answers
    // and when the answer lacks the panel's title.
    bool ServesThePanel() const { return Get(ip, copy.ApiPort(), "/").contains(Panel); }
    QString GeneralLog() const { return ReadText(copy.Path("logs/general.log")); }

    TInstallationCopy copy;
    QString ip;
};

} // namespace

TEST_F(E2ETail, StartsServesThePanelAndPublishesItsHostNames)
{
    TRunningProgram program(copy.Program());
    ASSERT_TRUE(program.Started());
    // The wait also ends when the program dies, so a failed start does not use up the whole
    // timeout. The second Running() then tells which of the two conditions ended it.
    ASSERT_TRUE(WaitFor([&] { return ServesThePanel() || !program.Running(); }, StartTimeout) &&
                program.Running())
        << GeneralLog().toStdString() << program.ErrorOutput().toStdString();
    const QString errors = ErrorReports(GeneralLog());
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    EXPECT_EQ(Token(copy).size(), 64);
    EXPECT_EQ(QFileInfo(copy.Path("data/cvn.conf")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0)
        << "the file with the token is the owner's only";
    // Polled on its own, since a served panel does not yet show that the hosts block is written.
    ASSERT_TRUE(WaitFor([&] { return HostsBlock(copy).contains(" corvane.local"); }, 5000))
        << copy.Read("data/hosts").toStdString();
    // The line end in the pattern matters: without it "corvane" would be satisfied by the line for
    // "corvane.local". Escaping makes the dots in the address and the name match only dots.
    for (const char *name : {"corvane", "corvane.local"}) {
        EXPECT_TRUE(QRegularExpression("\\n" + QRegularExpression::escape(ip) + "\\s+" +
                                       QRegularExpression::escape(name) + "\\r?\\n")
                        .match(HostsBlock(copy))
                        .hasMatch())
            << name << HostsBlock(copy).toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(copy.Path("temp/Corvane.lock")));
    // The demo module is enabled, so start-up queues it "on" and the supervisor starts it.
    EXPECT_TRUE(WaitFor([&] { return GeneralLog().contains("heartbeat (default): The module was started"); },
                        StartTimeout))
        << GeneralLog().toStdString();

    EXPECT_EQ(Cvn(copy, {"startcheck"}).first, 0);
    // Exit code 1 means the program answered with a refusal; the tests below expect 2 when the
    // tool cannot reach it. The refused verb must leave the program running.
    const auto [code, output] = Cvn(copy, {"no-such-verb"});
    EXPECT_EQ(code, 1) << "a reply other than 200: " << output.toStdString();
    EXPECT_TRUE(program.Running());
}

TEST_F(E2ETail, TheToolSaysWhyItCannotReachTheProgram)
{
    // No program is started in this test. The first call comes before the test writes
    // data/cvn.conf, so the message has to name that file.
    auto [code, output] = Cvn(copy, {"modules"});
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(output.contains("cvn.conf")) << output.toStdString();

    // The line has the shape that Token() accepts, 64 times "A" being valid hex digits, so the
    // tool gets past reading the file and fails only at connecting.
    ASSERT_TRUE(copy.Write("data/cvn.conf", QStringLiteral("http://%1:%2/api/cmd/%3\r\n")
                                                .arg(ip)
                                                .arg(copy.ApiPort())
                                                .arg(QString(64, u'A'))
                                                .toUtf8()));
    std::tie(code, output) = Cvn(copy, {"modules"});
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(output.contains("cannot connect")) << output.toStdString();
}

TEST_F(E2ETail, ExitEndsTheProgramAndRemovesItsHostsBlockAndLock)
{
    TRunningProgram program(copy.Program());
    ASSERT_TRUE(WaitFor([&] { return ServesThePanel() || !program.Running(); }, StartTimeout) &&
                program.Running())
        << GeneralLog().toStdString();
    // The block has to be there before the exit, or finding it empty afterwards would prove
    // nothing.
    ASSERT_TRUE(WaitFor([&] { return HostsBlock(copy).contains(" corvane.local"); }, 5000));

    const auto [code, output] = Cvn(copy, {"exit"});
    EXPECT_EQ(code, 0) << output.toStdString();
    ASSERT_TRUE(program.WaitForExit(StartTimeout));
    EXPECT_EQ(program.ExitCode(), 0) << program.ErrorOutput().toStdString();
    EXPECT_EQ(HostsBlock(copy), "");
    EXPECT_FALSE(QFileInfo::exists(copy.Path("temp/Corvane.lock")));
    EXPECT_TRUE(GeneralLog().contains("Exiting the program"));
    EXPECT_EQ(Cvn(copy, {"modules"}).first, 2) << "nobody listens any more";
    const QString modules = copy.Path("modules");
    // Module processes may take a moment to vanish after the program has ended, hence a poll and
    // not a single look.
    EXPECT_TRUE(WaitFor([&] { return ProcessesInside(modules).isEmpty(); }, 5000))
        << ProcessesInside(modules).join('\n').toStdString();
}

TEST_F(E2ETail, RestartBringsUpANewCopyWithANewToken)
{
    TRunningProgram program(copy.Program());
    ASSERT_TRUE(WaitFor([&] { return ServesThePanel() || !program.Running(); }, StartTimeout) &&
                program.Running())
        << GeneralLog().toStdString();
    // Taken before the restart, as the new copy replaces it. The wait below also requires a
    // non-empty token, because an unreadable moment of the file gives "", which differs from the
    // first token too.
    const QString firstToken = Token(copy);
    ASSERT_FALSE(firstToken.isEmpty());

    EXPECT_EQ(Cvn(copy, {"restart"}).first, 0);
    ASSERT_TRUE(program.WaitForExit(StartTimeout));
    EXPECT_EQ(program.ExitCode(), 0);
    // The new copy is no child of this test: it is reached, and ended, through
    // its API.
    ASSERT_TRUE(
        WaitFor([&] { return !Token(copy).isEmpty() && Token(copy) != firstToken && ServesThePanel(); },
                StartTimeout))
        << GeneralLog().toStdString();
    // Both copies log to the same file, and only the first has exited so far, so one entry is
    // expected.
    EXPECT_EQ(GeneralLog().count("Exiting the program"), 1);
    EXPECT_TRUE(QFileInfo::exists(copy.Path("temp/Corvane.lock")));
    // The program object follows only the first process, so the end of the new copy is seen from
    // its lock file and its silent port.
    EXPECT_EQ(Cvn(copy, {"exit"}).first, 0);
    EXPECT_TRUE(WaitFor([&] { return !QFileInfo::exists(copy.Path("temp/Corvane.lock")); }, StartTimeout));
    EXPECT_TRUE(WaitFor([&] { return Get(ip, copy.ApiPort(), "/").isEmpty(); }, StartTimeout));
}

TEST_F(E2ETail, ARestartWhoseRelaunchFailsIsReportedAndEndsWithAnError)
{
    TRunningProgram program(copy.Program());
    ASSERT_TRUE(WaitFor([&] { return ServesThePanel() || !program.Running(); }, StartTimeout) &&
                program.Running())
        << GeneralLog().toStdString();
    // The running program keeps its image; its relaunch finds no file to start.
    ASSERT_TRUE(QFile::remove(copy.Program()));

    // Code 0 says only that the request was accepted; the failed relaunch shows later, in the exit
    // code and the log.
    EXPECT_EQ(Cvn(copy, {"restart"}).first, 0);
    ASSERT_TRUE(program.WaitForExit(StartTimeout));
    EXPECT_NE(program.ExitCode(), 0);
    EXPECT_TRUE(GeneralLog().contains("The program could not start again")) << GeneralLog().toStdString();
    EXPECT_EQ(Get(ip, copy.ApiPort(), "/"), "") << "no new copy serves";
}

// One way to spoil an installation before its start, and what must follow from it.
struct UnstartedCase
{
    const char *Name;
    // Returns false when the copy could not be altered, which stops the test before a program is
    // started.
    std::function<bool(TInstallationCopy &)> Break;
    QString Report;
    // True when the program reports and then exits by itself; false when it stays up and answers
    // only the start check.
    bool EndsTheProgram;
};

TEST_F(E2ETail, StartsWithoutStartedReportWhy)
{
    const UnstartedCase cases[] = {
        {"cvn.bat in the root", [](TInstallationCopy &c) { return c.Write("cvn.bat", "@echo off\r\n"); },
         "A file cvn.bat in the installation root hides the command-line tool", false},
        {"tool that never requests",
         [](TInstallationCopy &c) {
             // This tool succeeds without sending a request, so its exit code 0 must not pass for
             // a reached API. The permissions are set after the write, as they leave the owner no
             // write bit but add the execute bit needed to run it.
             return c.Write("bin/cvn", "#!/bin/sh\nexit 0\n") &&
                    QFile::setPermissions(c.Path("bin/cvn"), QFile::ReadOwner | QFile::ExeOwner);
         },
         "The command-line tool did not reach the API", false},
        {"missing mime.types",
         [](TInstallationCopy &c) { return QFile::remove(c.Path("system/mime.types")); },
         "The MIME types file was not found", true},
    };
    for (const UnstartedCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Declared before the program, so it is destroyed after it. Requests below use this copy's
        // port but the address read from the fixture's copy, which relies on both having the same
        // api_ip.
        TInstallationCopy broken;
        ASSERT_TRUE(broken.Error().isEmpty());
        ASSERT_TRUE(c.Break(broken));
        const QString log = broken.Path("logs/general.log");
        TRunningProgram program(broken.Program());
        ASSERT_TRUE(program.WaitForText(log, c.Report, StartTimeout)) << ReadText(log).toStdString();
        EXPECT_TRUE(ReadText(log).contains("ERROR"));
        if (c.EndsTheProgram) {
            ASSERT_TRUE(program.WaitForExit(StartTimeout));
            // Unlike the failed relaunch above, this end counts as an orderly exit with code 0.
            EXPECT_EQ(program.ExitCode(), 0);
            EXPECT_TRUE(ReadText(log).contains("Exiting the program"));
            EXPECT_FALSE(QFileInfo::exists(broken.Path("temp/Corvane.lock")));
            continue;
        }
        // Without Started the server answers nothing but the start check.
        ASSERT_TRUE(
            WaitFor([&] { return Get(ip, broken.ApiPort(), "/startcheck").startsWith("HTTP/1.1 200"); },
                    StartTimeout));
        EXPECT_TRUE(program.Running());
        // An unanswered request would pass this check too, so the start check and Running() above
        // must first show that the server is up.
        EXPECT_FALSE(Get(ip, broken.ApiPort(), "/").contains(Panel));
    }
}
