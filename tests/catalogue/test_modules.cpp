/*
 * Builds module folders under root_dir, runs InitModules over them and checks what it leaves in
 * three places: the App tree, the files on disk and the log. A test first writes descriptors, user
 * state and lock files, because InitModules reads them in one pass, and only then looks at the
 * results. The outcome is spread over several nodes: the records are under "modules", the name
 * list and count under "var", the category index under "mcats" and menu entries under "menu". App
 * is shared by the fixture and the code under test, so settings changed in a test have to be in
 * place before the call.
 */
#include "catalogue/modules.h"
#include "test_modules_fixture.h"

#include <QFile>

using namespace Tarn;
using namespace Tarn::Catalogue;
using Testing::ReadBytes;
using Testing::WriteBytes;

namespace {

class ModulesTest : public Testing::InstallationTest
{
protected:
    // Looks the node up on each call, so it stays right after a test has removed and re-added
    // "modules". References taken from it earlier, such as nginx, must not be used after that
    // removal.
    TAssoc &Modules() { return (*App)["modules"]; }
};

// Runs InitModules twice on the same installation: once to create the records and the user state,
// and once to show that existing state is read back without being rewritten.
TEST_F(ModulesTest, ReadsRecordsUserStateAndCategoriesInSortedOrder)
{
    // The folders are added out of name order, so the sorted list below cannot come from the order
    // of creation. The blank lines inside the sections must be skipped by the reader.
    AddModuleFolder("nginx", {"architecture = x64", "category = web", "http_engine = on", "timestamp = 0x10",
                              "version = 1.25", "", "[docs]", "", "English = https://nginx.example/"});
    // A key that is present but empty has to give the same kind of default as a missing one:
    // ip_separator becomes one blank and min_windows_ver "6.1.7601". The timestamp is left out
    // altogether and gets its default too.
    AddModuleFolder("apache",
                    {"architecture = x64", "category = web", "ip_separator = ", "min_windows_ver = "});
    // The only additional link is German while the fixture's language is English, so
    // docs_link_additional must come out empty rather than fall back to another language.
    AddModuleFolder("MariaDB", {"architecture = x64", "category = db", "", "[docs_additional]", "",
                                "German = https://de.example/"});

    InitModules();

    // Sorting ignores case: by character code the capital M would put MariaDB before apache.
    EXPECT_EQ(Text((*App)["var"], "modules_list"), "apache MariaDB nginx");
    EXPECT_EQ((*App)["var"]["all_modules"].Val().ToInt(), 3);
    // Categories stand in the order in which the sorted modules first name them: apache brings
    // "web", then MariaDB brings "db". Sorting the categories themselves would give "db" first.
    EXPECT_EQ(KeysOf((*App)["mcats"]), QStringList({"web", "db"}));
    EXPECT_EQ(KeysOf((*App)["mcats"]["web"]), QStringList({"apache", "nginx"}));

    TAssoc &nginx = Modules()["nginx"];
    // Compares the whole key list with its order, so an added, dropped or moved key fails here.
    // Keys the descriptor does not mention, such as license or docs_link_additional, must exist as
    // well. The user state and the profiles node come last.
    EXPECT_EQ(KeysOf(nginx), QStringList({"defected",
                                          "handle",
                                          "in_use",
                                          "probation_fails",
                                          "state_time",
                                          "log_start",
                                          "need_stop",
                                          "inited",
                                          "stop_ips",
                                          "tmp_max_probation_fails",
                                          "tmp_probation",
                                          "tmp_ip",
                                          "architecture",
                                          "category",
                                          "php_engine",
                                          "http_engine",
                                          "exclusive",
                                          "fast_stop",
                                          "fast_start",
                                          "ipv6_support",
                                          "ip_separator",
                                          "kill_names",
                                          "parent_module",
                                          "license",
                                          "license_type",
                                          "license_additional",
                                          "license_type_additional",
                                          "min_windows_ver",
                                          "timestamp",
                                          "version",
                                          "docs_link",
                                          "docs_link_additional",
                                          "enabled",
                                          "profile",
                                          "profiles"}));
    // All 64 bits set, 18446744073709551615, which is why the value is read as unsigned.
    EXPECT_EQ(nginx["handle"].Val().ToUInt64(), ~quint64(0));
    EXPECT_EQ(nginx["state_time"].Val().ToInt64(), 946674001000);
    // The descriptor's "on" is turned into a boolean, and the php_engine it leaves out becomes
    // false instead of an empty value.
    EXPECT_EQ(nginx["http_engine"].Val(), Variant(true));
    EXPECT_EQ(nginx["php_engine"].Val(), Variant(false));
    // The descriptor gives 0x10, so hexadecimal notation is accepted: 1 * 16 + 0 = 16.
    EXPECT_EQ(nginx["timestamp"].Val().ToInt64(), 16);
    EXPECT_EQ(Text(nginx, "docs_link"), "https://nginx.example/");
    EXPECT_EQ(nginx["enabled"].Val(), Variant(false));
    EXPECT_EQ(Text(nginx, "profile"), "default");
    EXPECT_EQ(nginx["profiles"].Count(), 0);

    TAssoc &apache = Modules()["apache"];
    EXPECT_EQ(Text(apache, "ip_separator"), " ");
    EXPECT_EQ(Text(apache, "min_windows_ver"), "6.1.7601");
    EXPECT_EQ(apache["timestamp"].Val().ToInt64(), 1651770000);
    EXPECT_EQ(Text(Modules()["MariaDB"], "docs_link_additional"), "");

    // The first start writes the user state; the second reads it unchanged.
    const QByteArray state = ReadBytes(ConfigDir("nginx") + "/module.ini");
    // The config folder existed without a module.ini, so these defaults were written by
    // InitModules. The last hex escape ends at "[", which is not a hex digit, so the byte-order
    // mark and the section header can share one literal.
    EXPECT_EQ(state, "\xEF\xBB\xBF[main]\r\n\r\nprofile = default\r\nenabled = 0\r\n");
    // Only "modules" is emptied. The name list, the count and "mcats" stay as the first run set
    // them, and the second run has to cope with that without reporting an error.
    App->Remove("modules");
    App->Add("modules");
    InitModules();
    EXPECT_EQ(ReadBytes(ConfigDir("nginx") + "/module.ini"), state);
    EXPECT_EQ(LogText().count("ERROR"), 0) << LogText().toStdString();
}

// Shows how the two user state values are normalised. Here enabled counts as a number, so "1" and
// "0x1" switch the module on while "on" and "true" do not, unlike the flags of the descriptor.
TEST_F(ModulesTest, UserStateValues)
{
    struct Case
    {
        const char *enabled, *profile;
        bool wantEnabled;
        const char *wantProfile;
    };
    // The profile name is lower-cased, "PHP_Default" to "php_default", and an empty one becomes
    // "default".
    const Case cases[] = {{"1", "PHP_Default", true, "php_default"},
                          {"on", "", false, "default"},
                          {"true", "x", false, "x"},
                          {"0x1", "default", true, "default"}};
    // The counter numbers the modules m0 to m3. It restarts at 0 before the second loop so that
    // the rows meet their own modules again.
    int i = 0;
    for (const Case &c : cases) {
        const QString name = QString("m%1").arg(i++);
        AddModuleFolder(name);
        WriteIni(ConfigDir(name) + "/module.ini",
                 {"[main]", "", QString("profile = ") + c.profile, QString("enabled = ") + c.enabled});
    }
    InitModules();
    i = 0;
    for (const Case &c : cases) {
        TAssoc &module = Modules()[QString("m%1").arg(i++)];
        EXPECT_EQ(module["enabled"].Val(), Variant(c.wantEnabled)) << c.enabled;
        EXPECT_EQ(Text(module, "profile"), c.wantProfile) << c.profile;
    }
}

// The setting overrides the value in the tree only. If it reached the file, the modules would stay
// enabled after the setting is switched off again.
TEST_F(ModulesTest, EnableAllModulesLeavesTheUserStateAlone)
{
    AddModuleFolder("web");
    (*App)["enable_all_modules"].SetVal(true);
    InitModules();
    EXPECT_EQ(Modules()["web"]["enabled"].Val(), Variant(true));
    // No user state was prepared, so InitModules wrote this file in the same run in which it set
    // enabled to true in the tree.
    EXPECT_TRUE(ReadBytes(ConfigDir("web") + "/module.ini").contains("enabled = 0"));
}

// Matters on file systems that tell upper from lower case, where opening the fixed lower-case
// names directly would miss these files.
TEST_F(ModulesTest, FixedNamesAreFoundIgnoringCase)
{
    // The path is spelled out because ModuleData() would give the folder in lower case.
    WriteIni(root_dir + "/modules/web/Corvane_Data/Module.INI",
             {"[main]", "architecture = x64", "category = web"});
    WriteIni(root_dir + "/modules/web/Corvane_Data/MENU.ini", {"[Open]", "command = xdg-open ."});
    // Without its config folder the module would be rejected, as the "noconfig" case below shows.
    ASSERT_TRUE(QDir().mkpath(ConfigDir("web")));
    InitModules();
    ASSERT_TRUE(Modules().IsSet("web")) << LogText().toStdString();
    EXPECT_TRUE((*App)["menu"][".root"].IsSet("100001---Open"));
}

// Each case: a module that fails one check is reported with its fields and left out of the tree.
TEST_F(ModulesTest, FailedChecksAreReportedAndTheModuleLeftOut)
{
    (*App)["lang"].Add("taken_key", "from the program");
    // One broken module: build creates it on disk under the name it is given, and report lists
    // texts that must occur somewhere in the log. The texts are searched in the whole log, not in
    // one record.
    struct Case
    {
        QString module;
        // An ASSERT_ in such a function returns from that function alone, so the loop would still
        // go on to the next case.
        std::function<void(const QString &)> build;
        QStringList report;
    };
    const std::vector<Case> cases = {
        {"bad name",
         [&](const QString &m) { AddModuleFolder(m); },
         {"Module: bad name", "Invalid module name"}},
        {"nodesc",
         [&](const QString &m) { ASSERT_TRUE(QDir().mkpath(ModuleData(m))); },
         {"Module: nodesc", "/modules/nodesc/corvane_data/module.ini", "File not found"}},
        {"badutf",
         [&](const QString &m) {
             // The byte 0xFF never occurs in UTF-8, so the text cannot be decoded although the
             // file exists and opens.
             ASSERT_TRUE(WriteBytes(ModuleData(m) + "/module.ini", "[main]\r\ncategory = \xff\r\n"));
         },
         {"Object: " + ModuleData("badutf") + "/module.ini", "Reason: The descriptor could not be read\r\n"}},
        {"noarch",
         [&](const QString &m) {
             // The category is filled in, so an empty architecture alone is enough to fail the
             // check.
             AddModuleFolder(m, {"category = web", "architecture = "});
         },
         {"Architecture or category value in module.ini is empty!"}},
        {"noconfig",
         [&](const QString &m) {
             AddModuleFolder(m);
             // AddModuleFolder creates the config folder, so it has to be taken away again
             // afterwards.
             QDir(ConfigDir(m)).removeRecursively();
         },
         {"/config/noconfig/module.ini"}},
        {"badstate",
         [&](const QString &m) {
             AddModuleFolder(m);
             ASSERT_TRUE(WriteBytes(ConfigDir(m) + "/module.ini", "[main]\r\nprofile = \xff\r\n"));
         },
         {"Module: badstate", "/config/badstate/module.ini"}},
        {"badprofile",
         [&](const QString &m) {
             AddModuleFolder(m);
             // Profiles are folders below config/<module>, so a slash would turn the name into a
             // path of two levels.
             WriteIni(ConfigDir(m) + "/module.ini", {"[main]", "profile = no/slash", "enabled = 1"});
         },
         {"no/slash", "Invalid profile name"}},
        {"newer",
         [&](const QString &m) {
             // Architecture and category are valid, which leaves the required system version as
             // the reason for the refusal. The report now names the profile as well, "default"
             // from the freshly written user state.
             AddModuleFolder(m, {"architecture = x", "category = c", "min_windows_ver = 10.0"});
         },
         {"newer (default)", "The module is not compatible"}},
        {"takenlang",
         [&](const QString &m) {
             AddModuleFolder(m);
             // The order of the keys matters: own_key is merged before taken_key collides with the
             // text added at the start of the test, and both effects are checked at the end.
             WriteIni(ModuleData(m) + "/lang/English.ini", {"[main]", "own_key = mine", "taken_key = again"});
         },
         {"takenlang (default)", "Error reading the language file", "taken_key - the key already exists"}},
        {"badmenu",
         [&](const QString &m) {
             AddModuleFolder(m);
             ASSERT_TRUE(WriteBytes(ModuleData(m) + "/menu.ini", "[Open]\r\ncommand = \xfe\r\n"));
         },
         {"badmenu (default)", "Error reading the file"}},
    };
    for (const Case &c : cases) {
        c.build(c.module);
        // A lock file for each module shows that it is removed even when the module itself is
        // rejected.
        ASSERT_TRUE(WriteBytes(root_dir + "/temp/" + c.module + ".lock", ""));
    }

    InitModules();

    EXPECT_EQ(Modules().Count(), 0) << KeysOf(Modules()).join(' ').toStdString();
    EXPECT_EQ(Text((*App)["var"], "modules_list"), "");
    EXPECT_EQ((*App)["mcats"].Count(), 0);
    const QString log = LogText();
    // Exactly one record per case, so a module is dropped at its first failed check without
    // further reports. The search is case-sensitive, so texts such as "Error reading the file" do
    // not add to the count.
    EXPECT_EQ(log.count("ERROR"), int(cases.size())) << log.toStdString();
    for (const Case &c : cases) {
        EXPECT_FALSE(QFile::exists(root_dir + "/temp/" + c.module + ".lock")) << c.module.toStdString();
        for (const QString &part : c.report)
            EXPECT_TRUE(log.contains(part)) << part.toStdString() << "\n" << log.toStdString();
    }
    // Keys merged before the failing one stay, as the language reader leaves them.
    EXPECT_EQ(Text((*App)["lang"], "own_key"), "mine");
    EXPECT_EQ(Text((*App)["lang"], "taken_key"), "from the program");
}

// temp/<name>.lock is used for modules and for the program alike. A module called Corvane would
// therefore take the program's own lock file away; the module web shows that the clean-up did run.
TEST_F(ModulesTest, AModuleNamedAfterTheProgramKeepsTheProgramsLockFile)
{
    AddModuleFolder("Corvane");
    AddModuleFolder("web");
    ASSERT_TRUE(WriteBytes(root_dir + "/temp/Corvane.lock", ""));
    ASSERT_TRUE(WriteBytes(root_dir + "/temp/web.lock", ""));

    InitModules();

    EXPECT_TRUE(QFile::exists(root_dir + "/temp/Corvane.lock"));
    EXPECT_FALSE(QFile::exists(root_dir + "/temp/web.lock"));
}

// A missing folder is no error: nothing at all is logged, and the count keeps the 0 that
// FillInstallationApp gave it.
TEST_F(ModulesTest, NoModulesFolderLeavesTheTreeAlone)
{
    InitModules();
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ((*App)["var"]["all_modules"].Val().ToInt(), 0);
}

} // namespace
