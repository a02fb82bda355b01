/*
 * Checks how a command becomes a desktop entry that starts it at login, and how it is read back
 * and removed. The fixture points XDG_CONFIG_HOME at a fresh temporary folder, so the tests work
 * on entries there and not on the user's own. Put writes an entry with the path and text functions
 * under test; ReadAutostart then has to return the same argument list, and RemoveAutostart answers
 * with an empty text on success.
 */
#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Tarn::Platform;

namespace {

class Autostart : public ::testing::Test
{
protected:
    void SetUp() override { qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path())); }
    void TearDown() override
    {
        // A null array means the variable was not set at all, so it is removed again; one that was
        // set but empty is restored as empty.
        if (saved.isNull()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", saved);
        }
    }
    // Puts the entry that starts command in place, as the settings' save does.
    void Put(const QString &name, const QStringList &command) const
    {
        ASSERT_EQ(AutostartEntryPath(name), config.path() + "/autostart/" + name + ".desktop");
        // The temporary folder starts without an autostart folder, and QFile::open creates no
        // folders.
        ASSERT_TRUE(QDir().mkpath(config.path() + "/autostart"));
        QFile file(AutostartEntryPath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(AutostartEntryText(name, command));
    }

    // Read while the fixture is constructed, which is before SetUp replaces the variable.
    QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir config;
};

} // namespace

TEST_F(Autostart, EntryStartsTheCommandAndReadsBackUnchanged)
{
    const QStringList command{"/opt/my stack/bin/corvane", "delay"};
    EXPECT_EQ(AutostartEntryText("Corvane", command), "[Desktop Entry]\nType=Application\nName=Corvane\n"
                                                      "Exec=\"/opt/my stack/bin/corvane\" delay\n");
    EXPECT_FALSE(ReadAutostart("Corvane")) << "no entry yet";
    Put("Corvane", command);
    EXPECT_EQ(ReadAutostart("Corvane"), command);
    EXPECT_EQ(RemoveAutostart("Corvane"), "");
    EXPECT_FALSE(ReadAutostart("Corvane"));
}

TEST_F(Autostart, ExecQuotingRoundTrips)
{
    // The empty argument would vanish without quotes, and a raw line feed would end the Exec line
    // early.
    const QList<QStringList> commands{
        {"/usr/bin/corvane"},
        {"/opt/a b/corvane", "delay"},
        {"/opt/odd \"q\" $HOME `x` \\ 100%/corvane", "arg with blank", "", "50%"},
        {"/opt/tab\there/corvane", "line\nfeed"},
    };
    for (const QStringList &command : commands) {
        Put("Round", command);
        EXPECT_EQ(ReadAutostart("Round"), command) << command.join('|').toStdString();
    }
    // One backslash in the path is written as four, and the percent sign is doubled even in an
    // argument without quotes.
    EXPECT_TRUE(
        AutostartEntryText("Round", {"/opt/a\\b", "100%"}).endsWith("\nExec=\"/opt/a\\\\\\\\b\" 100%%\n"));
}

TEST_F(Autostart, NamesMustBeFileNames)
{
    for (const char *name : {"Corvane", "corvane-2.test_x", "1"}) {
        EXPECT_TRUE(IsValidAutostartName(name)) << name;
    }
    // A valid entry one level above the autostart folder, just where the name "../x" would lead.
    QFile outside(config.path() + "/x.desktop");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(AutostartEntryText("x", {"/bin/true"}));
    outside.close();
    for (const char *name : {"", ".", "..", "../x", "a/b", "-x", ".hidden", "a b", "a\n"}) {
        EXPECT_FALSE(IsValidAutostartName(name)) << name;
        EXPECT_FALSE(ReadAutostart(name)) << name;
        EXPECT_FALSE(RemoveAutostart(name).isEmpty()) << name;
    }
    EXPECT_TRUE(outside.exists()) << "no name reaches outside the autostart folder";
}

TEST_F(Autostart, HiddenOrEmptyEntriesAreNoValue)
{
    Put("Off", {"/bin/true"});
    QFile file(AutostartEntryPath("Off"));
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The entry text has a single group, so the appended line still belongs to it.
    file.write("Hidden=true\n");
    file.close();
    EXPECT_FALSE(ReadAutostart("Off"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Desktop Entry]\nType=Application\n[Other Group]\nExec=/bin/false\n");
    file.close();
    EXPECT_FALSE(ReadAutostart("Off")) << "Exec of another group does not count";
    EXPECT_EQ(RemoveAutostart("Off"), "");
    // Removing an entry that is already gone counts as success too.
    EXPECT_EQ(RemoveAutostart("Off"), "");
}
