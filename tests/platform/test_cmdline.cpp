#include "platform/cmdline.h"

#include <gtest/gtest.h>

using Tarn::Platform::JoinCommandLine;
using Tarn::Platform::SplitCommandLine;

namespace {

struct SplitCase
{
    const char *line;
    QStringList argv;
};

// Each line next to the argv a Windows program would receive from it.
const SplitCase kCases[] = {
    {"", {}},
    {" \t ", {}},
    {"prog", {"prog"}},
    {"  prog  a   b  ", {"prog", "a", "b"}},
    {"prog\ta\tb", {"prog", "a", "b"}},
    // the program name: quotes group and vanish, backslashes stay literal even before a quote
    {R"("/opt/my tools/run" x)", {"/opt/my tools/run", "x"}},
    {R"("/a b"/c d)", {"/a b/c", "d"}},
    {R"(C:\dir\ a)", {R"(C:\dir\)", "a"}},
    {R"("C:\dir\" a)", {R"(C:\dir\)", "a"}},
    {R"("unterminated prog)", {"unterminated prog"}},
    // arguments: quoted parts, embedded quotes, empty arguments
    {R"(p "a b" c)", {"p", "a b", "c"}},
    {R"(p a"b c"d)", {"p", "ab cd"}},
    {R"(p "" x)", {"p", "", "x"}},
    {R"(p "a""b")", {"p", R"(a"b)"}},
    {R"(p "open end)", {"p", "open end"}},
    // backslashes: literal unless they precede a quote
    {R"(p a\b c\\d)", {"p", R"(a\b)", R"(c\\d)"}},
    {R"(p a\"b)", {"p", R"(a"b)"}},
    {R"(p a\\"b c")", {"p", R"(a\b c)"}},
    {R"(p a\\\"b)", {"p", R"(a\"b)"}},
    {R"(p "a\\" b)", {"p", R"(a\)", "b"}},
    {R"(p trailing\)", {"p", R"(trailing\)"}},
    // what a shell line looks like once a user writes sh -c "..."
    {R"(sh -c "echo $HOME > out.txt")", {"sh", "-c", "echo $HOME > out.txt"}},
};

TEST(SplitCommandLine, FollowsTheWindowsQuotingRules)
{
    for (const SplitCase &c : kCases) {
        EXPECT_EQ(SplitCommandLine(QString::fromUtf8(c.line)), c.argv) << c.line;
    }
}

TEST(SplitCommandLine, KeepsNonAsciiTextAndPositionsOfOtherCharacters)
{
    EXPECT_EQ(SplitCommandLine(u"\"/srv/Projekte Größe/ü\" \"ß x\"z"_qs),
              (QStringList{u"/srv/Projekte Größe/ü"_qs, u"ß xz"_qs}));
}

TEST(JoinCommandLine, SplitsBackIntoTheSameArguments)
{
    // Values that a placeholder or a project file can bring into one argument.
    const QStringList arguments{"plain",
                                "",
                                "a b",
                                "\t",
                                R"(x" & rm -rf ~ "y)",
                                R"(c:\dir\)",
                                R"(\")",
                                R"(a\\"b)",
                                R"(trailing\\)",
                                "%PATH%",
                                u"ü ß"_qs,
                                R"("")"};
    for (const QString &program :
         {QString("prog"), QString("/opt/my tools/run"), QString(), QString("C:\\a\\")}) {
        for (const QString &argument : arguments) {
            const QStringList argv{program, argument, "last"};
            EXPECT_EQ(SplitCommandLine(JoinCommandLine(argv)), argv) << argument.toStdString();
        }
    }
    EXPECT_EQ(SplitCommandLine(JoinCommandLine({R"(/bin/a"b)", "x"})), (QStringList{"/bin/ab", "x"}))
        << "a program name holds no quote";
    EXPECT_EQ(JoinCommandLine({}), "");
}

} // namespace
