/*
 * Loads profiles from settings.ini lines and checks the record that each leaves under Profiles(),
 * or the report in the log when there is none. Values that are missing or "auto" are filled from
 * the program-wide settings in the App tree, and an automatic address is also stored in
 * system/modules.dat, so it outlives the record. Changes to the App tree or to that file therefore
 * have to come before the load. Log and records gather over the loads of one test, which is why
 * the loops give each case a profile name of its own.
 */
#include "catalogue/profiles.h"
#include "core/utils_system.h"
#include "test_modules_fixture.h"

#include <QFile>

using namespace Tarn;
using namespace Tarn::Catalogue;
using Testing::WriteBytes;

namespace {

using ProfilesTest = Testing::ProfileTest;

TEST_F(ProfilesTest, ReadsTheRecordWithAutoValuesResolvedAndFoldersExpanded)
{
    WriteProfile("default", {"[main]",
                             "",
                             "ip = AUTO",
                             "port = 8081",
                             "start_command = /usr/sbin/nginx -c {root_dir}/c -p {port}",
                             "start_directory = {root_dir}/modules/{module_name}",
                             "log_directory = {root_dir}/logs/{profile_name}",
                             "work_directories = {root_dir}/a {root_dir}/b",
                             "clean_directories = {root_dir}/tmp",
                             "log_level_values = debug info",
                             "log_level = info",
                             "shell_command = sh -c {ip}",
                             "web_ui_url = http://{ip}:{port}/",
                             "max_shutdown_time = 45",
                             "time_zone = Etc/GMT-2",
                             "terminal_codepage = system",
                             "",
                             "[services]",
                             "",
                             "nginx = ",
                             "mysql = off",
                             "nginx = off",
                             "",
                             "[nginx.conf]",
                             "",
                             "destination = {root_dir}/config/{module_name}/{profile_name}/nginx.conf",
                             "directory_separator = ",
                             "enabled = ",
                             "",
                             "[notes]",
                             "",
                             "comment = #"});
    Initialize((*App)["modules"]["web"], "web", "default");

    // An assertion that stops the test, since the lines below have no record to read without it.
    ASSERT_TRUE(Profiles().IsSet("default")) << LogText().toStdString();
    TAssoc &p = Profiles()["default"];
    // The list is compared in order. That order is not the one of the file, and settings the file
    // leaves out are there too.
    EXPECT_EQ(KeysOf(p), QStringList({"configs",
                                      "services",
                                      "ip",
                                      "clean_directories",
                                      "additional_ssl_hosts",
                                      "ignore_shutdown_all",
                                      "environment_cmd",
                                      "environment_cmd_clear",
                                      "environment_proc",
                                      "log_level_values",
                                      "log_level",
                                      "log_directory",
                                      "port",
                                      "query_log_values",
                                      "query_log_level",
                                      "start_command",
                                      "start_directory",
                                      "ssl_auto_cert",
                                      "shell_command",
                                      "web_ui_url",
                                      "work_directories",
                                      "allowed_system_env_vars",
                                      "used_addons_environment",
                                      "log_max_filesize",
                                      "log_write_title",
                                      "max_probation_fails",
                                      "max_shutdown_time",
                                      "silent_mode",
                                      "probation",
                                      "terminal_codepage",
                                      "time_zone"}));
    EXPECT_EQ(Text(p, "ip"), "127.0.1.11");
    // Placeholders may name other settings of the same profile, as {port} does here and {ip}
    // below, where the address has already replaced AUTO.
    EXPECT_EQ(Text(p, "start_command"), "/usr/sbin/nginx -c " + root_dir + "/c -p 8081");
    EXPECT_EQ(Text(p, "start_directory"), root_dir + "/modules/web");
    EXPECT_EQ(Text(p, "shell_command"), "sh -c 127.0.1.11");
    EXPECT_EQ(Text(p, "web_ui_url"), "http://127.0.1.11:8081/");
    EXPECT_EQ(KeysOf(p["log_level_values"]), QStringList({"debug", "info"}));
    // The file lists two folders; the log directory joins them as the third, with key "2".
    EXPECT_EQ(KeysOf(p["work_directories"]), QStringList({"0", "1", "2"}));
    EXPECT_EQ(Text(p["work_directories"], "2"), root_dir + "/logs/default");
    EXPECT_EQ(Text(p["clean_directories"], "0"), root_dir + "/tmp");
    // Not in the file, so this is a filled-in value: 10 * 1024 * 1024 bytes.
    EXPECT_EQ(p["log_max_filesize"].Val().ToInt64(), 10485760);
    EXPECT_EQ(p["log_write_title"].Val(), Variant(true));
    EXPECT_EQ(p["max_probation_fails"].Val().ToInt(), 1);
    // A plain number counts as seconds and is kept in milliseconds, so 45 becomes 45000.
    EXPECT_EQ(p["max_shutdown_time"].Val().ToInt64(), 45000);
    EXPECT_EQ(p["probation"].Val().ToInt64(), 30000);
    EXPECT_EQ(p["ssl_auto_cert"].Val(), Variant(false));
    EXPECT_EQ(Text(p, "terminal_codepage"), "65001");
    EXPECT_EQ(Text(p, "time_zone"), "Etc/GMT-2");
    // The file names nginx twice, first empty and then off. The first line wins, and an empty
    // value means switched on.
    EXPECT_EQ(KeysOf(p["services"]), QStringList({"nginx", "mysql"}));
    EXPECT_EQ(p["services"]["nginx"].Val(), Variant(true));
    EXPECT_EQ(p["services"]["mysql"].Val(), Variant(false));
    // Of the two extra sections only nginx.conf becomes a config; [notes] has no destination.
    EXPECT_EQ(KeysOf(p["configs"]), QStringList({"nginx.conf"}));
    TAssoc &entry = p["configs"]["nginx.conf"];
    EXPECT_EQ(Text(entry, "destination"), root_dir + "/config/web/default/nginx.conf");
    // Empty settings of a config get a value here: "/" as separator and true for enabled. The
    // absent source_dir is present as empty text.
    EXPECT_EQ(Text(entry, "directory_separator"), "/");
    EXPECT_EQ(entry["enabled"].Val(), Variant(true));
    EXPECT_EQ(Text(entry, "source_dir"), "");

    // The address is the module's for good: a second load finds it stored.
    Profiles().Clear();
    Initialize((*App)["modules"]["web"], "web", "default");
    EXPECT_EQ(Text(Profiles()["default"], "ip"), "127.0.1.11");
    // Covers both loads, as the log was not emptied between them.
    EXPECT_EQ(LogText().count("ERROR"), 0) << LogText().toStdString();
}

TEST_F(ProfilesTest, ConvertedValues)
{
    struct Case
    {
        QString line;
        const char *key;
        Variant want;
    };
    // Times come out in milliseconds: 5 is raised to the least value of 30 seconds, 0 stays 0, -2M
    // loses its sign and gives 2 * 60 * 1000, and 1H gives 3600 * 1000. Sizes count in 1024, so 2k
    // is 2048. An empty port reads "0", while an empty ip stays empty.
    const Case cases[] = {
        {"max_shutdown_time = 5", "max_shutdown_time", qint64(30000)},
        {"max_shutdown_time = 0", "max_shutdown_time", qint64(0)},
        {"max_shutdown_time = -2M", "max_shutdown_time", qint64(120000)},
        {"probation = 1H", "probation", qint64(3600000)},
        {"log_max_filesize = 2k", "log_max_filesize", qint64(2048)},
        {"port = ", "port", "0"},
        {"ip = ", "ip", ""},
        {"ssl_auto_cert = yes", "ssl_auto_cert", true},
        {"used_addons_environment = ", "used_addons_environment", ""},
        {"allowed_system_env_vars = Auto", "allowed_system_env_vars", "HOME PATH"},
        {"time_zone = SYSTEM", "time_zone", Utils::OS_GetTimeZone()},
        {"query_log_values = a  b", "query_log_values", "a  b"},
    };
    // Added as PATH, HOME but expected as "HOME PATH", so the automatic value does not follow the
    // order of adding.
    TAssoc &allowed = (*App)["settings"]["modules"]["allowed_system_env_vars"];
    allowed.Add("PATH");
    allowed.Add("HOME");
    int i = 0;
    for (const Case &c : cases) {
        const QString profile = QString("p%1").arg(i++);
        TAssoc *p = Load({c.line}, profile);
        ASSERT_TRUE(p) << c.line.toStdString() << LogText().toStdString();
        // Compared by text, so a number matches whichever integer kind the record holds.
        EXPECT_EQ((*p)[c.key].Val().ToString(), c.want.ToString()) << c.line.toStdString();
    }
    // p11 is the last case, counted from 0, so a case added before it shifts the name. The value
    // keeps its two spaces as text, and the gap between them becomes a key of its own, the empty
    // one.
    EXPECT_EQ(KeysOf(Profiles()["p11"]["query_log_values"]), QStringList({"a", "", "b"}));
    EXPECT_FALSE(QFile::exists(root_dir + "/system/modules.dat")); // no "auto" address was asked for
}

// Each case fails the profile: the report names it, and no record is left.
TEST_F(ProfilesTest, FailuresLeaveNoRecord)
{
    struct Case
    {
        // The lines of [main], followed below by the parts that the log has to contain.
        QStringList main;
        QStringList report;
    };
    // Levels are compared with their case, so Debug is not debug, and a level without a list of
    // values is refused. "a  b  c" splits into a, empty, b, empty, c, and the second empty key
    // clashes with the first; "a  b" has just one and loads in the test above.
    const std::vector<Case> cases = {
        {{"max_probation_fails = "}, {"'' is not a valid integer value"}},
        {{"max_probation_fails = 2x"}, {"'2x' is not a valid integer value"}},
        {{"log_level = Debug", "log_level_values = debug info"}, {"Object: Debug", "Invalid log level"}},
        {{"log_level = info"}, {"Object: info", "Invalid log level"}},
        {{"query_log_level = c", "query_log_values = a b"}, {"Object: c", "Invalid query log level"}},
        {{"query_log_values = a  b  c"}, {"already exists"}},
        {{"silent_mode = auto", "probation = auto"}, {"The key \"silent_mode\" does not exist"}},
    };
    (*App)["settings"]["modules"].Remove("silent_mode");
    int i = 0;
    for (const Case &c : cases) {
        const QString profile = QString("p%1").arg(i++);
        // The program-wide silent_mode is gone by now, so the other cases state a value
        // themselves. Without it they would fail over that key and not over the line they test.
        EXPECT_EQ(Load(c.main + (c.main.first().startsWith("silent") ? QStringList()
                                                                     : QStringList{"silent_mode = on"}),
                       profile),
                  nullptr)
            << c.main.join(' ').toStdString();
        const QString log = LogText();
        // The profile name ties the report to this case, because the log still holds those of the
        // cases before.
        EXPECT_TRUE(log.contains("Module: web (" + profile + ")")) << log.toStdString();
        for (const QString &part : c.report)
            EXPECT_TRUE(log.contains(part)) << part.toStdString() << "\n" << log.toStdString();
    }
    // One failure line for each case, counted over the whole log.
    EXPECT_EQ(LogText().count("Failed to initialize the profile"), int(cases.size()));
}

TEST_F(ProfilesTest, MissingSettingsFileIsReported)
{
    // The folder exists but holds no settings.ini, so it is the file that is missed and not its
    // folder.
    ASSERT_TRUE(QDir().mkpath(ConfigDir("web") + "/empty"));
    Initialize((*App)["modules"]["web"], "web", "empty");
    EXPECT_FALSE(Profiles().IsSet("empty"));
    const QString log = LogText();
    EXPECT_TRUE(log.contains("/config/web/empty/settings.ini")) << log.toStdString();
    EXPECT_TRUE(log.contains("File not found"));
}

// Without an address "{ip}" would expand to nothing and the server would listen on every interface.
TEST_F(ProfilesTest, AnAutoAddressThatCannotBeAllocatedFailsTheProfile)
{
    // The last host address of the loopback network already belongs to another entry. Allocation
    // fails although lower addresses are unused, so it does not go back to fill gaps.
    ASSERT_TRUE(WriteBytes(root_dir + "/system/modules.dat", "[main]\r\nother=127.255.255.254\r\n"));
    EXPECT_EQ(Load({"ip = auto", "silent_mode = on"}), nullptr);
    const QString log = LogText();
    EXPECT_TRUE(log.contains("No loopback address could be allocated for the module \"web\""))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Failed to initialize the profile"));

    // An empty address that the profile asks for itself allocates nothing and loads.
    ASSERT_NE(Load({"ip = ", "silent_mode = on"}, "plain"), nullptr);
}

TEST_F(ProfilesTest, OneFailingProfileLeavesTheOtherIntact)
{
    ASSERT_NE(Load({"port = 1"}, "good"), nullptr);
    // The failing profile comes second, so the check below shows that dropping it does not touch
    // the record loaded before.
    EXPECT_EQ(Load({"max_probation_fails = x"}, "bad"), nullptr);
    EXPECT_EQ(KeysOf(Profiles()), QStringList({"good"}));
    EXPECT_EQ(Text(Profiles()["good"], "port"), "1");
}

} // namespace
