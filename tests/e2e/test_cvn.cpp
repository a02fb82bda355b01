// The installation's command-line tool against the running program: what it prints and how it exits
// for a reply with text, a refusal of the program or of the tool itself, and a program that is gone.

#include "e2efixture.h"

#include <gtest/gtest.h>

using namespace Tarn::E2E;

namespace {

constexpr int StartTimeout = 60000;

struct CvnCase
{
    QStringList arguments;
    int exitCode;
    QStringList said; // each in what it printed
};

} // namespace

TEST(E2ECvn, EachKindOfVerbSaysWhatHappenedAndExitsAccordingly)
{
    TInstallationCopy copy;
    ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
    TRunningProgram program(copy.Program());
    ASSERT_TRUE(
        WaitFor([&] { return Cvn(copy, {"modules"}).first == 0 || !program.Running(); }, StartTimeout))
        << ReadText(copy.Path("logs/general.log")).toStdString();

    const QStringList verbs = {"modules", "status MODULE", "on MODULE [PROFILE]",
                               "off all", "restart",       "exit"};
    const CvnCase cases[] = {
        {{"modules"}, 0, {"nginx", "heartbeat"}},
        {{"convert", "bücher.test"}, 0, {"xn--bcher-kva.test"}},
        {{"help"}, 0, verbs},
        {{}, 1, QStringList{"cvn: no verb"} + verbs},
        {{"foo"}, 1, QStringList{"cvn: foo: not a verb"} + verbs},
        {{"off"}, 1, {"off takes a module"}},
        {{"on", "nosuch"}, 1, {"\"cvn on nosuch\" was refused: no module named \"nosuch\""}},
        {{"restart", "nginx"}, 1, {"restart takes no argument: it restarts the whole program"}},
        {{"command", "ChangeWebServ/4/nginx"}, 1, {"cannot be sent through the API"}},
        {{"exit"}, 0, {"The program is ending, with its modules.\n"}},
    };
    for (const CvnCase &c : cases) {
        const auto [code, output] = Cvn(copy, c.arguments);
        SCOPED_TRACE(("cvn " + c.arguments.join(' ') + "\n" + output).toStdString());
        EXPECT_EQ(code, c.exitCode);
        for (const QString &text : c.said)
            EXPECT_TRUE(output.contains(text)) << text.toStdString();
        EXPECT_FALSE(output.contains("<HTML>"));
    }
    ASSERT_TRUE(program.WaitForExit(StartTimeout));
    const auto [code, output] = Cvn(copy, {"modules"});
    EXPECT_EQ(code, 2) << output.toStdString();
    EXPECT_TRUE(output.contains("not running")) << output.toStdString();
}
