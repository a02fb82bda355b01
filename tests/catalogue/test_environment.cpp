/*
 * Runs Prepare_Environment end to end: the tests set process variables and module settings, call
 * it, and read the outcome back from nodes of the shared App tree and from the process's own PATH.
 * Inputs have to be in place before the call, because it fills those nodes once per call. Two
 * results are kept apart: the start environment, taken from what the process inherited, and the
 * environment built from settings plus system variables allowed by name. Both also come as
 * NUL-ended blocks, which Entries splits for comparison. Process variables outlive a test, so the
 * fixture clears its own names and puts PATH back.
 */
#include "catalogue/environment.h"
#include "catalogue/envparts.h"
#include "core/error.h"
#include "core/sort.h"
#include "fixture.h"

#include <QSet>

using namespace Tarn;
using Tarn::Env::Prepare_Environment;

namespace {

// A NUL inside a plain string literal would end the text on conversion to QString, so blocks are
// put together from this QChar.
const QChar Nul(0);
// What bash exports for a function f (export -f f).
const char *const ShellFunction = "BASH_FUNC_f%%";

class EnvironmentTest : public Testing::CatalogueTest
{
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        // Kept as raw bytes, so TearDown restores PATH without a decoding round trip.
        savedPath = qgetenv("PATH");
        // Values inherited from the shell that starts the tests would otherwise turn up in the
        // blocks and change what is compared.
        for (const char *name : {"CORVANE_PLAIN", "CORVANE_QUOTED", "CORVANE_OTHER", "http_proxy",
                                 "HTTP_PROXY", "CORVANE_EMPTY_CONF", ShellFunction})
            qunsetenv(name);
        // The blanks at both ends are part of the test: later checks expect "plain value", so the
        // value must arrive trimmed.
        qputenv("CORVANE_PLAIN", "  plain value  ");
    }

    void TearDown() override
    {
        qputenv("PATH", savedPath);
        for (const char *name :
             {"CORVANE_PLAIN", "CORVANE_QUOTED", "CORVANE_OTHER", "http_proxy", "HTTP_PROXY", ShellFunction})
            qunsetenv(name);
        CatalogueTest::TearDown();
    }

    void Configure(const QString &name, const QString &value)
    {
        Testing::Set((*App)["settings"]["modules"]["environment"], name, value);
    }

    void AllowSystemVariable(const QString &name)
    {
        (*App)["settings"]["modules"]["allowed_system_env_vars"].Add(name);
    }

    QString Text(const char *node) const { return (*App)[node].Val().ToString(); }

    // The entries of a NUL-ended block, each "NAME=value".
    static QStringList Entries(const QString &block)
    {
        EXPECT_TRUE(block.endsWith(Nul));
        // Dropping the block's own NUL leaves the one that ends the last entry, and split turns
        // that into an empty tail. "A=1", NUL, NUL gives {"A=1", ""} and then {"A=1"}; a block of
        // a single NUL gives {""} and then an empty list.
        QStringList entries = block.chopped(1).split(Nul);
        if (!entries.isEmpty() && entries.last().isEmpty())
            entries.removeLast();
        return entries;
    }

    QString Bin() const { return root_dir + "/bin"; }

    QByteArray savedPath;
};

TEST_F(EnvironmentTest, PutsTheRootBinFolderFirstOnACompletePath)
{
    // Each row holds the inherited PATH and the completed one, with <bin> for a folder known only
    // at run time. In the first row the empty elements go, <bin> moves to the front, the absent
    // /usr/local/bin and /bin follow it, and /opt/tool and /usr/bin keep their order. In the
    // third, "<bin>/" counts as <bin>, while "/usr/local/bin/" counts as present and keeps its
    // slash.
    const std::pair<QString, QString> cases[] = {
        {"::/opt/tool::/usr/bin:<bin>:", "<bin>:/usr/local/bin:/bin:/opt/tool:/usr/bin"},
        {"/usr/local/bin:/usr/bin:/bin", "<bin>:/usr/local/bin:/usr/bin:/bin"},
        {"<bin>/:/usr/local/bin/:/usr/bin:/bin:<bin>", "<bin>:/usr/local/bin/:/usr/bin:/bin"},
        {"", "<bin>:/usr/local/bin:/usr/bin:/bin"},
    };
    for (const auto &[inherited, completed] : cases) {
        SCOPED_TRACE(inherited.toStdString());
        QString in = inherited, expected = completed;
        in.replace("<bin>", Bin());
        expected.replace("<bin>", Bin());
        // Has to be set anew in each round, since the call writes the completed PATH back to the
        // process.
        qputenv("PATH", in.toLocal8Bit());
        (*App)["environment_init_array"].Clear();
        (*App)["environment_array"].Clear();
        ASSERT_EQ(Prepare_Environment(), QString());

        EXPECT_EQ(QString::fromLocal8Bit(qgetenv("PATH")), expected);
        EXPECT_EQ((*App)["environment_init_array"]["PATH"].Val().ToString(), expected);
        EXPECT_TRUE(Entries(Text("environment_init_proc")).contains("PATH=" + expected));
        EXPECT_TRUE(Text("environment_init_cmd").contains("set \"PATH=" + expected + "\""));
        // Guards the table itself: an empty PATH element means the current folder on POSIX
        // systems.
        EXPECT_FALSE(expected.split(':').contains(QString()));
    }
}

TEST_F(EnvironmentTest, SeparatesTheStartAndTheAllowedEnvironment)
{
    qputenv("PATH", "/usr/local/bin:/usr/bin:/bin");
    qputenv("http_proxy", "http://inherited:3128");
    qputenv("CORVANE_OTHER", "other");
    Configure("PATH", "%PATH%::{root_dir}/bin:/tools");
    Configure("APP_HOME", "{root_dir}/home");
    Configure("HTTP_PROXY", "http://configured:3128");
    // The language text behind this placeholder is empty, so the value expands to nothing and the
    // variable is expected to be left out.
    Configure("CORVANE_EMPTY_CONF", "{lang_nothing_here_}");
    (*App)["lang"].Add("nothing_here_", "");
    // Lower case on purpose: the variable is CORVANE_PLAIN, so the match ignores case and the
    // result keeps the process's spelling.
    AllowSystemVariable("corvane_plain");
    ASSERT_EQ(Prepare_Environment(), QString());

    const QString inheritedPath = Bin() + ":/usr/local/bin:/usr/bin:/bin";
    TAssoc &environment = (*App)["environment"];
    // The bin folder stands here twice, once on its own and once as the head of the inherited
    // path; the one configured before /tools and the empty element are gone.
    EXPECT_EQ(environment["PATH"].Val().ToString(), Bin() + ":" + inheritedPath + ":/tools");
    EXPECT_EQ(environment["APP_HOME"].Val().ToString(), root_dir + "/home");
    EXPECT_EQ(environment["CORVANE_PLAIN"].Val().ToString(), "plain value");
    // A configured variable replaces the inherited one in any letter case, under both names.
    EXPECT_EQ(environment["http_proxy"].Val().ToString(), "http://configured:3128");
    EXPECT_EQ(environment["HTTP_PROXY"].Val().ToString(), "http://configured:3128");
    EXPECT_FALSE(environment.IsSet("CORVANE_EMPTY_CONF"));
    EXPECT_FALSE(environment.IsSet("CORVANE_OTHER"));

    const QStringList allowed = Entries(Text("win_allowed_env_proc"));
    const QStringList expected = {"APP_HOME=" + root_dir + "/home", "CORVANE_PLAIN=plain value",
                                  "http_proxy=http://configured:3128", "HTTP_PROXY=http://configured:3128",
                                  "PATH=" + environment["PATH"].Val().ToString()};
    // The sets compare content without regard to order; the size check below catches a repeated
    // entry, which a set would hide.
    EXPECT_EQ(QSet<QString>(allowed.begin(), allowed.end()), QSet<QString>(expected.begin(), expected.end()));
    EXPECT_EQ(allowed.size(), expected.size());
    // Zero is accepted, so names the comparison ranks as equal may stand in either order.
    for (qsizetype i = 1; i < allowed.size(); ++i)
        EXPECT_LE(NaturalCompare(allowed[i - 1].section('=', 0, 0), allowed[i].section('=', 0, 0)), 0);
    EXPECT_TRUE(Text("win_allowed_env_proc").endsWith(QString(Nul) + Nul));

    // The start environment stays the inherited one.
    const QStringList start = Entries(Text("environment_init_proc"));
    EXPECT_TRUE(start.contains("PATH=" + inheritedPath));
    EXPECT_TRUE(start.contains("http_proxy=http://inherited:3128"));
    EXPECT_TRUE(start.contains("CORVANE_PLAIN=plain value"));
    EXPECT_FALSE(start.contains("APP_HOME=" + root_dir + "/home"));
    EXPECT_EQ((*App)["environment_init_array"]["http_proxy"].Val().ToString(), "http://inherited:3128");
    EXPECT_TRUE(Text("environment_init_cmd").contains("set \"CORVANE_OTHER=other\""));
}

TEST_F(EnvironmentTest, WritesSortedBatchLinesAndSkipsThoseItCannotWrite)
{
    // A double quote cannot stand inside a set "NAME=value" line, but a block has no quoting, so
    // the variable is missing from the lines and present in the block.
    qputenv("CORVANE_QUOTED", "say \"hi\"");
    qputenv(ShellFunction, "() {  echo \"hi\"\n}");
    ASSERT_EQ(Prepare_Environment(), QString());
    const QString lines = Text("environment_init_cmd");
    EXPECT_FALSE(lines.contains("CORVANE_QUOTED"));
    EXPECT_FALSE(lines.contains("BASH_FUNC", Qt::CaseInsensitive));
    EXPECT_TRUE(lines.startsWith("set \""));
    // The line ends separate lines and do not follow the last one; otherwise the split below would
    // yield an empty line and fail its check.
    EXPECT_FALSE(lines.endsWith("\r\n"));
    QStringList names;
    for (const QString &line : lines.split("\r\n")) {
        ASSERT_TRUE(line.startsWith("set \"") && line.endsWith('"')) << line.toStdString();
        // Five is the length of set plus a blank and the opening quote: the line set "A=1" leaves
        // A=1" and then A.
        names << line.mid(5).section('=', 0, 0);
    }
    for (qsizetype i = 1; i < names.size(); ++i)
        EXPECT_LE(NaturalCompare(names[i - 1], names[i]), 0) << names[i].toStdString();
    EXPECT_TRUE(Entries(Text("environment_init_proc")).contains("CORVANE_QUOTED=say \"hi\""));
    EXPECT_TRUE(
        Entries(Text("environment_init_proc")).contains(QString(ShellFunction) + "=() {  echo \"hi\"\n}"));
    // Only the variable with a valid name is reported: the other is no variable a console could set.
    const QString log = LogText();
    EXPECT_EQ(log.count("ERROR"), 1) << log.toStdString();
    EXPECT_TRUE(log.contains("Object: CORVANE_QUOTED"));
    EXPECT_TRUE(log.contains("Failed to set the environment variable"));
    EXPECT_FALSE(log.contains("BASH_FUNC", Qt::CaseInsensitive));
}

TEST_F(EnvironmentTest, AllowsNothingWithoutSettings)
{
    ASSERT_EQ(Prepare_Environment(), QString());
    // With no entries the block is one NUL, not two, as there is no entry to end.
    EXPECT_EQ(Text("win_allowed_env_proc"), QString(Nul));
    EXPECT_EQ((*App)["environment"].Count(), 0);
    EXPECT_TRUE(Text("environment_init_proc").endsWith(QString(Nul) + Nul));
}

// Allowing nothing is fine, as the test above shows, but a missing list is thrown as an error and
// not returned as text.
TEST_F(EnvironmentTest, NeedsTheListOfAllowedSystemVariables)
{
    (*App)["settings"]["modules"].Remove("allowed_system_env_vars");
    EXPECT_THROW(Prepare_Environment(), EError);
}

} // namespace
