// The running program's API against clients that hold connections without finishing a request: the
// token-checked verbs still answer at once, and the exit still ends the program.

#include "core/assocarrays.h"
#include "e2efixture.h"
#include "hostileclients.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <httplib.h>

using namespace Tarn;
using namespace Tarn::E2E;
using namespace std::chrono_literals;

namespace {

constexpr int StartTimeout = 30000;
const std::string Converted = "\r\nConversion result: xn--bcher-kva.test\r\n";

QString Token(const TInstallationCopy &copy)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("/api/cmd/([0-9A-F]{64})\\r\\n"))
            .match(QString::fromUtf8(copy.Read(QStringLiteral("data/cvn.conf"))));
    return match.hasMatch() ? match.captured(1) : QString();
}

// A token-checked verb that answers without waiting for the main tick; its reply, or an empty one when
// none came within a second.
std::string Convert(const std::string &ip, quint16 port, const QString &token)
{
    httplib::Client client(ip, port);
    client.set_connection_timeout(1);
    client.set_read_timeout(1);
    client.set_write_timeout(1);
    const auto result = client.Get(("/api/cmd/" + token.toStdString() + "/convert/b%C3%BCcher.test").c_str());
    return result && result->status == 200 ? result->body : std::string();
}

TEST(E2EHostileClients, TheApiAnswersAndExitsWhileIdleAndSlowClientsHoldConnections)
{
    TInstallationCopy copy;
    ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
    std::string ip;
    copy.EditSettings([&](AssocArrays::TAssoc &settings) {
        ip = settings["general"]["api_ip"].Val().ToString().toStdString();
    });
    TRunningProgram program(copy.Program());
    ASSERT_TRUE(program.Started());
    QElapsedTimer starting;
    starting.start();
    // Until start-up has finished, every request gets the default page.
    while (Token(copy).isEmpty() || Convert(ip, copy.ApiPort(), Token(copy)) != Converted) {
        ASSERT_TRUE(program.Running() && starting.elapsed() < StartTimeout)
            << program.ErrorOutput().toStdString();
        QThread::msleep(50);
    }
    const QString token = Token(copy);

    Testing::THostileClients hostile(ip, copy.ApiPort(), 100, 50);
    ASSERT_TRUE(hostile.WaitUntilConnected(30s));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(Convert(ip, copy.ApiPort(), token), Converted)
            << "request " << i << " was not answered within a second";
    }
    const auto [code, output] = Cvn(copy, {QStringLiteral("exit")});
    EXPECT_EQ(code, 0) << output.toStdString();
    EXPECT_TRUE(program.WaitForExit(5000)) << "the exit did not end the program within 5 s";
    EXPECT_EQ(program.ExitCode(), 0) << program.ErrorOutput().toStdString();
}

} // namespace
