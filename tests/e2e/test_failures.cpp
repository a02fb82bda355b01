// A module that cannot start its service on the demo installation: its report in the general log
// tells why, in the module's own words, and where its log is.

#include "e2efixture.h"

#include <QRandomGenerator>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Tarn::E2E;

namespace {

constexpr int StartTimeout = 60000;

// A socket that listens on address:port while it lives.
class HeldPort
{
public:
    // Without a socket fFd is -1, so the bind in the body fails and Held() returns false.
    HeldPort(const QString &address, quint16 port) : fFd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        inet_pton(AF_INET, address.toLatin1().constData(), &where.sin_addr);
        fHeld = ::bind(fFd, reinterpret_cast<sockaddr *>(&where), sizeof where) == 0 && ::listen(fFd, 1) == 0;
    }
    ~HeldPort() { ::close(fFd); }
    // Two objects with one descriptor would close it twice, so copying is ruled out.
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;
    bool Held() const { return fHeld; }

private:
    int fFd;
    bool fHeld = false;
};

} // namespace

TEST(E2EModuleFailure, AnAddressInUseIsTheCauseTheSuspensionReportGivesWithTheLog)
{
    TInstallationCopy copy;
    ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
    auto *random = QRandomGenerator::global();
    const QString address = QString("127.%1.%2.%3")
                                .arg(random->bounded(1, 255))
                                .arg(random->bounded(0, 256))
                                .arg(random->bounded(1, 255));
    // Taken before the program starts and, being declared earlier, released after the program
    // object is gone, so the port stays in use for the whole run.
    HeldPort held(address, 8443);
    ASSERT_TRUE(held.Held()) << address.toStdString();
    const QString settings = "config/nginx/default/settings.ini";
    const QString text = QString::fromUtf8(copy.Read(settings));
    // replace() changes nothing when the text is absent; this check keeps the test from going on
    // with the address unset.
    ASSERT_TRUE(text.contains("ip                = auto"));
    ASSERT_TRUE(copy.Write(
        settings,
        QString(text).replace("ip                = auto", "ip                = " + address).toUtf8()));

    TRunningProgram program(copy.Program());
    ASSERT_TRUE(program.Started());
    const QString log = copy.Path("logs/general.log");
    ASSERT_TRUE(program.WaitForText(log, "The module was suspended", StartTimeout))
        << ReadText(log).toStdString() << program.ErrorOutput().toStdString();
    // Keeps what follows the first occurrence, up to the end of that line: "x The module was
    // suspended: it ended", with more lines after it, becomes ": it ended".
    const QString report = ReadText(log).section("The module was suspended", 1).section('\n', 0, 0);
    EXPECT_TRUE(report.startsWith(": it ended right after its start. Its last output, in " +
                                  copy.Path("logs/nginx.log") + ": "))
        << report.toStdString();
    EXPECT_TRUE(report.contains("Address already in use")) << report.toStdString();
    EXPECT_EQ(Cvn(copy, {"exit"}).first, 0);
    EXPECT_TRUE(program.WaitForExit(StartTimeout));
}
