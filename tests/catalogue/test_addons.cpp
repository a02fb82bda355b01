/*
 * Runs InitAddons on addon folders written for each test and compares the records in App, the
 * generated files and the general log. The cases cover three outcomes: an addon without a usable
 * descriptor gets no record, one that fails later keeps its record but is marked defected, and a
 * disabled one keeps what it read without being listed. Program-wide variables and language keys
 * must be in App before InitAddons is called, because it combines them with what the addons bring.
 */
#include "catalogue/addons.h"
#include "catalogue/banner.h"
#include "test_modules_fixture.h"

#include <QFile>

using namespace Tarn;
using namespace Tarn::Catalogue;
using Testing::ReadBytes;
using Testing::WriteBytes;

namespace {

// The accessors return live nodes of App, so a test can prepare or clear them before a call and
// read the results through them afterwards.
class AddonsTest : public Testing::InstallationTest
{
protected:
    TAssoc &Addons() { return (*App)["addons"]; }
    TAssoc &ProgramWide() { return (*App)["settings"]["modules"]["environment"]; }
    QString Bin() const { return root_dir + "/bin"; }
};

TEST_F(AddonsTest, ReadsRecordEnvironmentAndGeneratesItsFiles)
{
    // {addon_name} stands for the folder's name, so TOOL_HOME becomes root_dir/addons/tool.
    AddAddonFolder("tool", {"[main]", "", "category = Tools", "version = 2.0", "timestamp = 77", "", "[docs]",
                            "", "English = https://tool.example/", "", "[environment]", "",
                            "TOOL_HOME = {root_dir}/addons/{addon_name}", "", "[tool.conf]", "",
                            "destination = {root_dir}/addons/tool/tool.conf", "comment = #"});
    // {environment} is filled with the addon's own environment_cmd, so the variables must be
    // worked out before the templates are expanded.
    ASSERT_TRUE(
        WriteBytes(AddonData("tool") + "/templates/tool.conf", "home={root_dir}\nenv={environment}\n"));
    AddAddonFolder("plain", {"[main]", "", "enabled = off", "", "[environment]", "", "X = 1"});

    InitAddons();

    TAssoc &tool = Addons()["tool"];
    // The whole key list is compared in order, so adding, dropping or moving a field of the record
    // fails here.
    EXPECT_EQ(KeysOf(tool), QStringList({"state_time", "defected", "configs", "environment",
                                         "environment_cmd", "environment_cmd_clear", "enabled", "defer",
                                         "architecture", "category", "min_windows_ver", "license",
                                         "license_type", "license_additional", "license_type_additional",
                                         "timestamp", "version", "docs_link", "docs_link_additional"}));
    EXPECT_EQ(tool["defected"].Val(), Variant(false));
    // 946674001000 is the state_time that the disabled and defected addons still have in these
    // tests; an initialised one must have gone past it.
    EXPECT_GT(tool["state_time"].Val().ToInt64(), 946674001000);
    EXPECT_EQ(tool["timestamp"].Val().ToInt64(), 77);
    EXPECT_EQ(Text(tool, "docs_link"), "https://tool.example/");
    const QString home = root_dir + "/addons/tool";
    EXPECT_EQ(Text(tool["environment"], "TOOL_HOME"), home);
    EXPECT_EQ(Text(tool, "environment_cmd"), "set \"TOOL_HOME=" + home + "\"");
    EXPECT_EQ(Text(tool, "environment_cmd_clear"), "set \"TOOL_HOME=\"");
    TAssoc &entry = tool["configs"]["tool.conf"];
    // The descriptor gives only destination and comment; the other keys come from defaults, such
    // as / and UTF8 below.
    EXPECT_EQ(KeysOf(entry), QStringList({"comment", "directory_separator", "encoding", "destination",
                                          "enabled", "source_dir"}));
    EXPECT_EQ(Text(entry, "directory_separator"), "/");
    EXPECT_EQ(Text(entry, "encoding"), "UTF8");
    // The record keeps the placeholder unexpanded, although the file itself is written to the
    // expanded path.
    EXPECT_EQ(Text(entry, "destination"), "{root_dir}/addons/tool/tool.conf");

    // The template ends its lines with a bare line feed, and the banner in the generated file must
    // do the same.
    const QString banner = Env::Add_Warning(QString(), "#", "addon", false, "\n");
    EXPECT_EQ(QString::fromUtf8(ReadBytes(home + "/tool.conf")),
              banner + "home=" + root_dir + "\nenv=set \"TOOL_HOME=" + home + "\"\n");

    // A disabled addon keeps what it read but is neither initialised nor listed.
    TAssoc &plain = Addons()["plain"];
    EXPECT_EQ(Text(plain, "category"), "Empty value");
    EXPECT_EQ(Text(plain["environment"], "X"), "1");
    EXPECT_EQ(plain["state_time"].Val().ToInt64(), 946674001000);

    EXPECT_EQ(Text((*App)["var"], "addons_list"), "tool");
    // The disabled addon's category, Empty value, must not turn up as a group.
    EXPECT_EQ(KeysOf((*App)["acats"]), QStringList({"Tools"}));
    EXPECT_EQ(KeysOf((*App)["acats"]["Tools"]), QStringList({"tool"}));
    EXPECT_EQ(LogText().count("ERROR"), 0) << LogText().toStdString();
}

TEST_F(AddonsTest, PathGetsTheInstallationBinFirstAndAnAddLine)
{
    AddAddonFolder("node", {"[environment]", "PATH = {root_dir}/bin:%PATH%:/opt/tool"});
    InitAddons();
    TAssoc &node = Addons()["node"];
    // Without the argument add, %PATH% stays where the descriptor put it; with add it moves to the
    // end, behind /opt/tool. The bin folder, already named in the descriptor, appears once in each
    // line.
    EXPECT_EQ(Text(node, "environment_cmd"), "if /i not \"%1\"==\"add\" set \"PATH=" + Bin() +
                                                 ":%PATH%:/opt/tool\"\r\n"
                                                 "if /i \"%1\"==\"add\" set \"PATH=" +
                                                 Bin() + ":/opt/tool:%PATH%\"");
    EXPECT_EQ(Text(node, "environment_cmd_clear"), "set \"PATH=\"");
    // The stored value leaves %PATH% out and keeps only the folders that the addon itself names.
    EXPECT_EQ(Text(node["environment"], "PATH"), Bin() + ":/opt/tool");
}

TEST_F(AddonsTest, ProgramWideVariablesFollowTheAddonsOwnOnce)
{
    // Added out of alphabetical order on purpose of the check below, which expects A_VAR before
    // B_VAR.
    ProgramWide().Add("B_VAR", "b");
    ProgramWide().Add("APP_ENV", "prod");
    ProgramWide().Add("A_VAR", "a");
    AddAddonFolder("tool", {"[environment]", "app_env = %app_env%-dev"});
    AddAddonFolder("bare", {"[main]", "version = 1"});
    InitAddons();
    // The addon's variable comes first, with its name in capitals and %app_env% replaced by the
    // program-wide prod, giving prod-dev. APP_ENV is then not repeated among the program-wide
    // ones.
    EXPECT_EQ(Text(Addons()["tool"], "environment_cmd"),
              "set \"APP_ENV=prod-dev\"\r\nset \"A_VAR=a\"\r\nset \"B_VAR=b\"");
    EXPECT_EQ(Text(Addons()["tool"], "environment_cmd_clear"),
              "set \"APP_ENV=\"\r\nset \"A_VAR=\"\r\nset \"B_VAR=\"");

    ProgramWide().Clear();
    // With the old records gone, the checks below can only see what the second pass builds.
    Addons().Clear();
    InitAddons();
    EXPECT_EQ(Text(Addons()["bare"], "environment_cmd"), "");
    EXPECT_EQ(Text(Addons()["bare"], "environment_cmd_clear"), "");
}

// A missing template is only reported; a language key that exists already or a broken menu file mark
// the addon defected, but its files are still generated.
TEST_F(AddonsTest, FailuresAfterTheDescriptorMarkTheAddonDefected)
{
    (*App)["lang"].Add("taken", "program");
    // nosource and langs share these destinations but each has just one of the two templates, so
    // b.conf can only come from nosource and a.conf only from langs.
    const QStringList templates = {"[a.conf]", "destination = {root_dir}/a.conf", "[b.conf]",
                                   "destination = {root_dir}/b.conf"};
    AddAddonFolder("nosource", templates);
    ASSERT_TRUE(WriteBytes(AddonData("nosource") + "/templates/b.conf", "b\n"));
    AddAddonFolder("langs", templates);
    ASSERT_TRUE(WriteBytes(AddonData("langs") + "/templates/a.conf", "a\n"));
    WriteIni(AddonData("langs") + "/lang/English.ini", {"[main]", "taken = again"});
    // The destination folder does not exist, so saving a.conf fails while both templates are
    // readable; b.conf comes second and shows whether generation went on.
    AddAddonFolder("unwritable", {"[a.conf]", "destination = {root_dir}/no/such/folder/a.conf", "[b.conf]",
                                  "destination = {root_dir}/unwritable-b.conf"});
    ASSERT_TRUE(WriteBytes(AddonData("unwritable") + "/templates/a.conf", "a\n"));
    ASSERT_TRUE(WriteBytes(AddonData("unwritable") + "/templates/b.conf", "b\n"));
    AddAddonFolder("menus", {"[main]", "category = Menus"});
    // The byte ff never occurs in valid UTF-8, which makes the menu file unreadable as text.
    ASSERT_TRUE(WriteBytes(AddonData("menus") + "/menu.ini", "[x]\r\ncommand = \xff\r\n"));

    InitAddons();

    EXPECT_EQ(Addons()["nosource"]["defected"].Val(), Variant(false));
    // The missing a.conf template did not stop the entry after it.
    EXPECT_TRUE(QFile::exists(root_dir + "/b.conf"));
    EXPECT_EQ(Addons()["langs"]["defected"].Val(), Variant(true));
    EXPECT_TRUE(QFile::exists(root_dir + "/a.conf"));
    // A file that cannot be saved ends the addon's generation.
    EXPECT_EQ(Addons()["unwritable"]["defected"].Val(), Variant(true));
    EXPECT_FALSE(QFile::exists(root_dir + "/unwritable-b.conf"));
    EXPECT_EQ(Addons()["menus"]["defected"].Val(), Variant(true));
    EXPECT_EQ(Addons()["menus"]["state_time"].Val().ToInt64(), 946674001000);
    // Defected addons are left out of the list, and their categories out of acats, even though
    // their records remain.
    EXPECT_EQ(Text((*App)["var"], "addons_list"), "nosource");
    EXPECT_FALSE((*App)["acats"].IsSet("Menus"));
    const QString log = LogText();
    for (const char *part :
         {"Failed to read the source file", "/addons/nosource/corvane_data/templates/a.conf",
          "Error reading the language file", "taken - the key already exists", "Module: menus",
          "Error reading the file"})
        EXPECT_TRUE(log.contains(part)) << part << "\n" << log.toStdString();
}

TEST_F(AddonsTest, AddonsWithoutAUsableDescriptorAreLeftOut)
{
    ASSERT_TRUE(QDir().mkpath(AddonData("nodesc")));
    ASSERT_TRUE(WriteBytes(AddonData("badutf") + "/addon.ini", "[main]\r\nversion = \xff\r\n"));
    // This addon is disabled as well, which shows that the version requirement is checked whether
    // or not an addon is enabled.
    AddAddonFolder("newer", {"[main]", "enabled = off", "min_windows_ver = 99.0.0"});
    InitAddons();
    EXPECT_EQ(Addons().Count(), 0);
    const QString log = LogText();
    // One error for each of the three folders, so no failure is reported twice.
    EXPECT_EQ(log.count("ERROR"), 3) << log.toStdString();
    for (const char *part :
         {"/addons/nodesc/corvane_data/addon.ini", "File not found",
          "/addons/badutf/corvane_data/addon.ini\r\n", "Reason: The descriptor could not be read\r\n",
          "Module: newer", "The addon is not compatible", "Failed to initialize the addon"})
        EXPECT_TRUE(log.contains(part)) << part << "\n" << log.toStdString();
}

TEST_F(AddonsTest, NodeVersionFoldersOfAnEnabledNvmAddon)
{
    AddAddonFolder("nvm_Linux", {"[main]", "version = 1"});
    ASSERT_TRUE(QDir().mkpath(root_dir + "/addons/nvm_Linux/v20.1.0"));
    // Its name also contains nvm and it has the same version folder, so the enabled setting is
    // what keeps it untouched; no counts as off, like off in the first test.
    AddAddonFolder("off_nvm", {"[main]", "enabled = no"});
    ASSERT_TRUE(QDir().mkpath(root_dir + "/addons/off_nvm/v20.1.0"));
    InitAddons();
    EXPECT_TRUE(QFileInfo(root_dir + "/addons/nvm_Linux/v20.1.0/npm-cache").isDir());
    EXPECT_FALSE(QFileInfo::exists(root_dir + "/addons/off_nvm/v20.1.0/etc"));
}

} // namespace
