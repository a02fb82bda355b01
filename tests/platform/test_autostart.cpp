#include "platform/autostart_linux.h"
#include "platform/registry.h"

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
        if (saved.isNull()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", saved);
        }
    }
    QByteArray Entry(const QString &name) const
    {
        QFile file(config.path() + "/autostart/" + name + ".desktop");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir config;
};

const QString kRun = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

} // namespace

TEST_F(Autostart, RunValueBecomesADesktopEntryAndReadsBackUnchanged)
{
    TRegistry &registry = SystemRegistry();
    const TRegistryValue value{TRegistryValue::TKind::Text, "\"/opt/my stack/bin/corvane\" delay", 0};
    const TRegistryWrite written =
        registry.Write(TRegistryHive::CurrentUser, "\\" + kRun.toLower(), "Corvane", value);
    EXPECT_TRUE(written.KeyOpened);
    EXPECT_EQ(written.Error, "");
    EXPECT_EQ(Entry("Corvane"), "[Desktop Entry]\nType=Application\nName=Corvane\n"
                                "Exec=\"/opt/my stack/bin/corvane\" delay\n");
    const auto read = registry.Read(TRegistryHive::CurrentUser, kRun, "Corvane");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Text, value.Text);
    EXPECT_FALSE(registry.Read(TRegistryHive::LocalMachine, kRun, "Corvane"));
}

TEST_F(Autostart, OtherKeysCannotBeOpened)
{
    TRegistry &registry = SystemRegistry();
    const TRegistryValue value{TRegistryValue::TKind::Number, {}, 1};
    EXPECT_FALSE(registry.Write(TRegistryHive::CurrentUser, "Control Panel\\Desktop", "x", value).KeyOpened);
    EXPECT_FALSE(registry.Read(TRegistryHive::CurrentUser, "Control Panel\\Desktop", "AutoEndTasks"));
    const TRegistryWrite number = registry.Write(TRegistryHive::CurrentUser, kRun, "Corvane", value);
    EXPECT_TRUE(number.KeyOpened);
    EXPECT_FALSE(number.Error.isEmpty()) << "an autostart entry holds no number";
}

TEST_F(Autostart, ExecQuotingRoundTrips)
{
    const QList<QStringList> commands{
        {"/usr/bin/corvane"},
        {"/opt/a b/corvane", "delay"},
        {"/opt/odd \"q\" $HOME `x` \\ 100%/corvane", "arg with blank", "", "50%"},
        {"/opt/tab\there/corvane", "line\nfeed"},
    };
    for (const QStringList &command : commands) {
        EXPECT_EQ(CommandOfExecLine(ExecLineOf(command)), command) << command.join('|').toStdString();
        EXPECT_EQ(WriteAutostart("Round", command), "");
        EXPECT_EQ(ReadAutostart("Round"), command);
    }
    EXPECT_EQ(ExecLineOf({"/opt/a\\b", "100%"}), "\"/opt/a\\\\\\\\b\" 100%%");
}

TEST_F(Autostart, NamesMustBeFileNames)
{
    for (const char *name : {"Corvane", "corvane-2.test_x", "1"}) {
        EXPECT_TRUE(IsValidAutostartName(name)) << name;
    }
    for (const char *name : {"", ".", "..", "../x", "a/b", "-x", ".hidden", "a b", "a\n"}) {
        EXPECT_FALSE(IsValidAutostartName(name)) << name;
        EXPECT_FALSE(WriteAutostart(name, {"/bin/true"}).isEmpty()) << name;
    }
}

TEST_F(Autostart, HiddenOrEmptyEntriesAreNoValue)
{
    ASSERT_EQ(WriteAutostart("Off", {"/bin/true"}), "");
    QFile file(config.path() + "/autostart/Off.desktop");
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    EXPECT_FALSE(ReadAutostart("Off"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Desktop Entry]\nType=Application\n[Other Group]\nExec=/bin/false\n");
    file.close();
    EXPECT_FALSE(ReadAutostart("Off")) << "Exec of another group does not count";
    EXPECT_EQ(RemoveAutostart("Off"), "");
    EXPECT_EQ(RemoveAutostart("Off"), "");
}
