/*
 * Checks how a profile's environment is put together from the prepared environment, the
 * program-wide variables, the addons it uses and its own [environment] lines. The tests set up the
 * App tree first and load a profile after that, since the load is what merges the sources. They
 * then read three texts of the record: environment_proc, a block of NUL-ended entries,
 * environment_cmd with the set lines, and environment_cmd_clear with lines that empty the same
 * names.
 */
#include "test_modules_fixture.h"

using namespace Tarn;

namespace {

class ProfileEnvTest : public Testing::ProfileTest
{
protected:
    void SetUp() override
    {
        // The base goes first, because the lines below already write into App.
        ProfileTest::SetUp();
        TAssoc &prepared = (*App)["environment"];
        prepared.Add("HOME", "/home/dev");
        prepared.Add("PATH", "/usr/bin:/bin");
        prepared.Add("SYSTEMROOT", "/sys");
        prepared.Add("APP_ENV", "prod");
        prepared.Add("OTHER", "x");
        // Set in the process and not in the prepared environment, so a test can tell which of the
        // two a reference was filled from.
        qputenv("CORVANE_TEST_PATH", "/from/process");
    }

    TAssoc &ProgramWide() { return (*App)["settings"]["modules"]["environment"]; }

    void AddAddon(const QString &name, const std::vector<std::pair<QString, QString>> &variables)
    {
        TAssoc &addon = (*App)["addons"].Add(name);
        TAssoc &environment = addon.Add("environment");
        for (const auto &[key, value] : variables)
            environment.Add(key, value);
        // The addon's own command texts are empty, so the set lines expected in a profile can only
        // stem from the variables above.
        addon.Add("environment_cmd", QString());
        addon.Add("environment_cmd_clear", QString());
    }

    // Loads the profile with these [main] and [environment] lines; fails the test when it does not load.
    TAssoc &LoadWith(const QStringList &main, const QStringList &environment)
    {
        TAssoc *p = Load(main, "default", QStringList{"[environment]", ""} + environment);
        if (!p)
            ADD_FAILURE() << LogText().toStdString();
        // ADD_FAILURE does not stop the test and a reference cannot be null, so a failed load
        // hands back the parent node.
        return p ? *p : Profiles();
    }

    // The entries of the environment block, checked for its closing NUL.
    static QStringList Block(TAssoc &profile)
    {
        // Two entries look like A=1 NUL B=2 NUL NUL. Cutting one NUL and splitting gives "A=1",
        // "B=2" and an empty tail, which is dropped. An empty block is a single NUL and ends as an
        // empty list.
        QString block = Text(profile, "environment_proc");
        EXPECT_TRUE(block.endsWith(QString(2, QChar(0))) || block == QString(1, QChar(0)));
        block.chop(1);
        QStringList entries = block.split(QChar(0));
        entries.removeLast();
        return entries;
    }

    QString Bin() const { return root_dir + "/bin"; }
};

TEST_F(ProfileEnvTest, TheProfileOverridesProgramWideVariablesAndOnlyAllowedOnesPass)
{
    ProgramWide().Add("APP_ENV", "prod");
    ProgramWide().Add("OTHER", "x");
    // The lower-case app_env still overrides APP_ENV. OTHER passes with an empty allowed list
    // because it is a program-wide variable, while PATH and SYSTEMROOT are dropped.
    TAssoc &p = LoadWith({"allowed_system_env_vars = ", "used_addons_environment = "},
                         {"app_env = dev", "EMPTY_ONE = ", "HOME = "});
    // A variable with an empty value is left out of the block, yet it still gets a set line in the
    // command text.
    EXPECT_EQ(Block(p), QStringList({"APP_ENV=dev", "OTHER=x"}));
    EXPECT_EQ(Text(p, "environment_cmd"),
              "set \"APP_ENV=dev\"\r\nset \"EMPTY_ONE=\"\r\nset \"HOME=\"\r\nset \"OTHER=x\"");
    EXPECT_EQ(Text(p, "environment_cmd_clear"),
              "set \"APP_ENV=\"\r\nset \"EMPTY_ONE=\"\r\nset \"HOME=\"\r\nset \"OTHER=\"");
}

// The block begins with what [main] gives it; a setting that leaves its last entry open is ended first.
TEST_F(ProfileEnvTest, TheBlockKeepsTheEntriesOfMain)
{
    const QChar nul(0);
    const std::pair<QStringList, QString> cases[] = {
        {{"APP_ENV = dev"}, QString("FOO=1") + nul + "APP_ENV=dev" + nul + nul},
        {{}, QString("FOO=1") + nul + nul},
    };
    int i = 0;
    for (const auto &[environment, block] : cases) {
        TAssoc *p =
            Load({"allowed_system_env_vars = ", "used_addons_environment = ", "environment_proc = FOO=1"},
                 QString("p%1").arg(i++), QStringList{"[environment]", ""} + environment);
        ASSERT_TRUE(p) << LogText().toStdString();
        // Compared as raw text and not through Block(), so the place of each NUL counts.
        EXPECT_EQ(Text(*p, "environment_proc"), block) << environment.join(' ').toStdString();
    }
}

TEST_F(ProfileEnvTest, AllowedSystemVariablesPassUnlessTheProfileEmptiesThem)
{
    // The allowed names match whatever their case. HOME is allowed too, but the empty value in the
    // profile takes it out again.
    TAssoc &p = LoadWith({"allowed_system_env_vars = home Path", "used_addons_environment = "}, {"HOME = "});
    EXPECT_EQ(Block(p), QStringList({"PATH=/usr/bin:/bin"}));
}

TEST_F(ProfileEnvTest, AddonsAreFoundIgnoringCaseAndAMissingOneIsAWarning)
{
    // The name is registered as "Node" and asked for as "node"; {addon_name} expands to the
    // registered spelling.
    AddAddon("Node",
             {{"NODE_HOME", "{root_dir}/addons/{addon_name}"}, {"PATH", Bin() + ":/node/bin:%PATH%"}});
    TAssoc &p = LoadWith({"allowed_system_env_vars = PATH", "used_addons_environment = node missing"}, {});
    // The addon's PATH part reaches nothing without a PATH of the profile.
    EXPECT_EQ(Block(p), QStringList({"NODE_HOME=" + root_dir + "/addons/Node", "PATH=/usr/bin:/bin"}));
    EXPECT_EQ(Text(p, "environment_cmd"), "set \"NODE_HOME=" + root_dir + "/addons/Node\"");
    const QString log = LogText();
    // Exactly one warning: the addon that was found causes none, and the missing one does not fail
    // the load.
    EXPECT_EQ(log.count("WARNING"), 1) << log.toStdString();
    for (const QString &part :
         {QString("Module: web (default)"), QString("missing Not installed"),
          QString("Install it and try again."), root_dir + "/config/web/default/settings.ini"})
        EXPECT_TRUE(log.contains(part)) << part.toStdString() << "\n" << log.toStdString();
}

TEST_F(ProfileEnvTest, PathOfTheProfile)
{
    struct Case
    {
        QStringList addons;
        QString path;
        QString value;   // the PATH of the replace line
        QString prepend; // the folders the add line puts in front
    };
    AddAddon("tools", {{"PATH", Bin() + ":/tools/bin"}});
    // In the second case the addon gives bin and /tools/bin, the profile /p/bin and bin again. The
    // replace line keeps the first bin only, while the add line has it last. Where the profile
    // does not name bin itself, the add line leaves it out.
    const Case cases[] = {
        {{}, "%PATH%:/opt/tools", Bin() + ":%PATH%:/opt/tools", "/opt/tools:"},
        {{"tools"},
         "/p/bin:{root_dir}/bin",
         Bin() + ":/tools/bin:/p/bin",
         "/tools/bin:/p/bin:" + Bin() + ":"},
        {{}, "%PATH%", Bin() + ":%PATH%", ""},
    };
    int i = 0;
    for (const Case &c : cases) {
        const QString profile = QString("p%1").arg(i++);
        TAssoc *p = Load({"allowed_system_env_vars = ", "used_addons_environment = " + c.addons.join(' ')},
                         profile, {"[environment]", "PATH = " + c.path});
        ASSERT_TRUE(p) << LogText().toStdString();
        // Joined with plus and not with arg(), so %1 stays in the text as the argument of the
        // batch script: "add" puts folders in front of the PATH, anything else replaces it.
        EXPECT_EQ(Text(*p, "environment_cmd"), "if /i not \"%1\"==\"add\" set \"PATH=" + c.value +
                                                   "\"\r\nif /i \"%1\"==\"add\" set \"PATH=" + c.prepend +
                                                   "%PATH%\"")
            << c.path.toStdString();
        EXPECT_EQ(Text(*p, "environment_cmd_clear"), "set \"PATH=\"");
        // In the block %PATH% becomes the PATH of the running process, not the one prepared in
        // SetUp. The copy is needed because replace() changes its string and the case is const.
        EXPECT_EQ(Block(*p), QStringList({"PATH=" + QString(c.value).replace("%PATH%", qgetenv("PATH"))}));
    }
}

TEST_F(ProfileEnvTest, ProgramWideValuesFillReferencesAndTheRestFollowsInNaturalOrder)
{
    ProgramWide().Add("TOOL_DIR", "/opt/tool");
    ProgramWide().Add("Z10", "ten");
    ProgramWide().Add("Z9", "nine");
    // A variable may refer to its own name: %tool_dir% takes the program-wide /opt/tool, which
    // gives /opt/tool/bin. The process variable stays a reference in the command text and is
    // filled in only in the block.
    TAssoc &p = LoadWith({"allowed_system_env_vars = ", "used_addons_environment = "},
                         {"TOOL_DIR = %tool_dir%/bin", "REF = %CORVANE_TEST_PATH%/x"});
    // The profile's variables keep their order in the file. The program-wide ones follow, Z9
    // before Z10 although Z10 was added first.
    EXPECT_EQ(Text(p, "environment_cmd"),
              "set \"TOOL_DIR=/opt/tool/bin\"\r\nset \"REF=%CORVANE_TEST_PATH%/x\"\r\n"
              "set \"Z9=nine\"\r\nset \"Z10=ten\"");
    // Program-wide variables reach the block through the prepared environment only.
    EXPECT_EQ(Block(p), QStringList({"REF=/from/process/x", "TOOL_DIR=/opt/tool/bin"}));
}

} // namespace
