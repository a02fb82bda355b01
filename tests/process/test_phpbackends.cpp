// The PHP backend lookup of the server blocks: the answers of one question, and the wait for a PHP
// module that is busy with a command, asked from a start task's thread while the main thread runs.

#include "serverblockfixture.h"

#include <QCoreApplication>
#include <chrono>
#include <future>

using namespace ServerBlocksTest;
using namespace std::chrono_literals;

namespace {

using Launcher::PhpBackendAnswer;
using Clock = std::chrono::steady_clock;

class PhpBackends : public ServerBlockFixture
{
public:
    // Runs work on another thread, as a start task does, while the main thread serves its steps;
    // at(elapsed) runs on the main thread on every turn.
    template <typename Work>
    auto WhileServing(Work work, const std::function<void(Clock::duration)> &at, Clock::duration &took)
    {
        const auto start = Clock::now();
        auto result = std::async(std::launch::async, work);
        while (result.wait_for(10ms) != std::future_status::ready && Clock::now() - start < 60s) {
            at(Clock::now() - start);
            QCoreApplication::processEvents();
        }
        took = Clock::now() - start;
        return result.get();
    }
    Launcher::PhpBackendMap FillWhileServing(const QStringList &engines,
                                             const std::function<void(Clock::duration)> &at,
                                             Clock::duration &took)
    {
        return WhileServing([&] { return Launcher::FillPhpBackends(engines); }, at, took);
    }
    QString CaddyWhileServing(const std::function<void(Clock::duration)> &at, Clock::duration &took)
    {
        return WhileServing([this] { return Generated("{caddy_hosts}"); }, at, took);
    }
    void AddPhpDomain(const QString &webhost, const QString &php)
    {
        AddDomain(webhost)["php_engine"].SetVal(php);
    }
};

TEST_F(PhpBackends, OneQuestionAnswersFromTheActiveProfile)
{
    AddPhp("idle", "127.0.0.7 127.0.0.8", "9000");
    AddPhp("busy", "127.0.0.7", "9000", 12);
    AddPhp("noport", "127.0.0.7", "9000");
    (*App)["modules"]["noport"]["profiles"]["default"].Remove("port");
    AddPhp("noprofile", "127.0.0.7", "9000");
    (*App)["modules"]["noprofile"]["profile"].SetVal("other");
    AddPhp("broken", "127.0.0.7", "9000");
    (*App)["modules"]["broken"].Remove("in_use");
    // At start-up a module's profiles are read by its own start, which may come after a web server's.
    AddPhp("queued", "127.0.0.7", "9000");
    (*App)["modules"]["queued"]["profiles"].Clear();
    TAssoc &start = (*App)["modules_commands"].Add(QStringLiteral("queued start"));
    start.Add("module", "queued");
    start.Add("delete", false);

    const PhpBackendAnswer idle = Launcher::AskPhpBackend("idle");
    EXPECT_EQ(idle.state, PhpBackendAnswer::Answered);
    EXPECT_EQ(idle.port, "9000");
    EXPECT_EQ(Launcher::AskPhpBackend("busy").state, PhpBackendAnswer::Busy);
    EXPECT_EQ(Launcher::AskPhpBackend("noport").state, PhpBackendAnswer::Busy);
    EXPECT_EQ(Launcher::AskPhpBackend("noprofile").state, PhpBackendAnswer::CannotServe);
    EXPECT_EQ(Launcher::AskPhpBackend("missing").state, PhpBackendAnswer::CannotServe);
    EXPECT_EQ(Launcher::AskPhpBackend("broken").state, PhpBackendAnswer::Busy);
    EXPECT_EQ(Launcher::AskPhpBackend("queued").state, PhpBackendAnswer::Busy);
    start["delete"].SetVal(true);
    EXPECT_EQ(Launcher::AskPhpBackend("queued").state, PhpBackendAnswer::CannotServe);
    App->Remove("modules");
    EXPECT_EQ(Launcher::AskPhpBackend("idle").state, PhpBackendAnswer::CannotServe);
}

// A mend: a profile with several addresses gives its first, whatever the module's ip_separator; the
// joined list is no address a web server could reach.
TEST_F(PhpBackends, MendTheBackendIsTheFirstAddressOfTheProfile)
{
    AddPhp("php", "127.0.0.7 127.0.0.8", "9000");
    EXPECT_EQ(Launcher::AskPhpBackend("php").address, "127.0.0.7");
}

TEST_F(PhpBackends, TheMapHoldsTheNamedModulesOnce)
{
    AddPhp("php", "fe80::1%3", "9000");
    AddPhp("other", "127.0.0.9", "9001");
    Clock::duration took{};
    const Launcher::PhpBackendMap map = FillWhileServing(
        {"php", "", "php", "missing", "other"}, [](Clock::duration) {}, took);
    EXPECT_EQ(map, (Launcher::PhpBackendMap{{"php", "[fe80::1] 9000"}, {"other", "127.0.0.9 9001"}}));
    EXPECT_LT(took, 10s);
}

// Only the served domains' modules are asked: a domain that is defected, switched off or served by
// another module is not waited for.
TEST_F(PhpBackends, ADomainNotServedIsNotWaitedFor)
{
    AddPhp("php", "127.0.0.7", "9000");
    AddPhp("busy", "127.0.0.8", "9000", 3);
    AddPhpDomain("a.test", "php");
    for (const char *webhost : {"defected.test", "off.test", "other.test"})
        AddPhpDomain(webhost, "busy");
    domains["defected.test"]["defected"].SetVal(true);
    domains["off.test"]["project_enabled"].SetVal(false);
    domains["other.test"]["http_engine"].SetVal("another");
    Clock::duration took{};
    const QString text = CaddyWhileServing([](Clock::duration) {}, took);
    EXPECT_TRUE(text.contains("    import host_php a.test 127.0.0.7 9000")) << text.toStdString();
    EXPECT_LT(took, 10s);
}

TEST_F(PhpBackends, AModuleThatBecomesIdleIsAnsweredAtTheNextQuestion)
{
    AddPhp("php", "127.0.0.7", "9000", 3);
    AddPhpDomain("a.test", "php");
    Clock::duration took{};
    const QString text = CaddyWhileServing(
        [](Clock::duration elapsed) {
            if (elapsed >= 2s)
                (*App)["modules"]["php"]["in_use"].SetVal(0);
        },
        took);
    EXPECT_TRUE(text.contains("    import host_php a.test 127.0.0.7 9000")) << text.toStdString();
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 10s); // well before the questions run out
}

TEST_F(PhpBackends, AModuleThatStaysBusyIsWaitedForOnceAndItsDomainsLeftOut)
{
    AddPhp("php", "127.0.0.7", "9000", 3);
    AddPhpDomain("a.test", "php");
    AddPhpDomain("b.test", "php");
    AddDomain("static.test");
    Clock::duration took{};
    const QString text = CaddyWhileServing([](Clock::duration) {}, took);
    EXPECT_TRUE(text.contains("static.test:80 {"));
    EXPECT_FALSE(text.contains("a.test")) << text.toStdString();
    EXPECT_FALSE(text.contains("b.test")) << text.toStdString();
    EXPECT_GE(took, 12s); // 50 pauses of 250 ms between 51 questions
    EXPECT_LT(took, 24s); // and not a second wait for b.test
}

TEST_F(PhpBackends, AStopEndsTheWait)
{
    AddPhp("php", "127.0.0.7", "9000", 3);
    AddPhpDomain("a.test", "php");
    Clock::duration took{};
    const Launcher::PhpBackendMap map = FillWhileServing(
        {"php"},
        [](Clock::duration elapsed) {
            if (elapsed >= 500ms)
                RunState = ExitRequested;
        },
        took);
    EXPECT_TRUE(map.isEmpty());
    EXPECT_LT(took, 10s);
}

} // namespace
