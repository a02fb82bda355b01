/*
 * Covers the program settings from the stored JSON to the values used at run time. The first tests
 * rename old keys directly in a TAssoc tree. The fixture tests write system/program.dat, let
 * LoadProgramSettings read it into the settings node of App, and check the file, the tree and the
 * log. ApplyProgramSettings comes after a successful load, and replaces placeholder values in
 * memory without touching the file.
 */
#include "app/settings.h"
#include "startup_fixture.h"

#include <QFileInfo>

using namespace Tarn;

namespace {

// These bytes stand in front of the JSON, and the file must still begin with them after start-up
// has rewritten it.
const QByteArray Mark("\xEF\xBB\xBF");

// A settings tree from a compact description: section -> key -> value, a value of "{a b}" being a
// node whose children are the words.
void Fill(TAssoc &settings, std::initializer_list<std::tuple<const char *, const char *, Variant>> keys)
{
    for (const auto &[section, key, value] : keys) {
        // A section is added only when it is not there yet, so several tuples, or a second call on
        // the same tree, fill one shared node.
        if (!settings.IsSet(section)) {
            settings.Add(section);
        }
        settings[section].Add(key, value);
    }
}

// Returns the keys in the order in which the node lists them, so comparing with a QStringList
// checks the positions as well as the names.
QStringList KeysOf(TAssoc &node)
{
    QStringList keys;
    for (const Variant &key : node.Keys()) {
        keys.append(key.ToString());
    }
    return keys;
}

TEST(StartupLegacyKeys, RenamesSettingKeysInAnyCaseOnlyWhereTheyStand)
{
    TAssoc settings(true);
    Fill(settings, {{"projects", "ssl", true},
                    {"projects", "Web_Engine", QStringLiteral("nginx")},
                    {"projects", "backend_enabled", false},
                    {"projects", "CATEGORY", QStringLiteral("work")},
                    {"general", "lang", QStringLiteral("System")}});
    // Keys under modules must not be renamed: IP stays here, while a later test shows that ip
    // under projects becomes bind_ip.
    TAssoc &modules = settings.Add("modules");
    modules.Add("environment").Add("IP", QStringLiteral("10.0.0.1"));
    modules.Add("used_addons_environment").Add("backend");

    EXPECT_TRUE(Starter::RenameLegacySettingKeys(settings));
    // A renamed key keeps its place among its neighbours: Web_Engine stood second and http_engine
    // stands second, and backend_enabled, which needs no renaming, is left alone.
    EXPECT_EQ(KeysOf(settings["projects"]),
              QStringList({"tls_enabled", "http_engine", "backend_enabled", "project_category"}));
    EXPECT_TRUE(settings["projects"]["tls_enabled"].Val().ToBool());
    EXPECT_EQ(settings["projects"]["http_engine"].Val().ToString(), QStringLiteral("nginx"));
    EXPECT_EQ(KeysOf(settings["modules"]["environment"]), QStringList({"IP"}));
    EXPECT_EQ(KeysOf(settings["modules"]["used_addons_environment"]), QStringList({"backend"}));
    // The return value tells whether anything was renamed, so a second pass over the same tree
    // gives false.
    EXPECT_FALSE(Starter::RenameLegacySettingKeys(settings));
}

TEST(StartupLegacyKeys, NewKeyWinsOverTheOldOneBesideIt)
{
    TAssoc settings(true);
    // Two kinds of clash: ssl meets its new name tls_enabled, whose value true must win, and
    // nginx_engine and web_engine both lead to http_engine, where "old" from nginx_engine
    // survives. Either way a single key remains.
    Fill(settings, {{"projects", "ssl", false},
                    {"projects", "tls_enabled", true},
                    {"projects", "nginx_engine", QStringLiteral("old")},
                    {"projects", "web_engine", QStringLiteral("older")}});
    // Here the old key is a node with a child, so the renaming must carry the children along and
    // not just a value.
    TAssoc &aliases = settings["projects"].Add("aliases");
    aliases.Add("www");

    EXPECT_TRUE(Starter::RenameLegacySettingKeys(settings));
    EXPECT_EQ(KeysOf(settings["projects"]), QStringList({"tls_enabled", "http_engine", "server_aliases"}));
    EXPECT_TRUE(settings["projects"]["tls_enabled"].Val().ToBool());
    EXPECT_EQ(settings["projects"]["http_engine"].Val().ToString(), QStringLiteral("old"));
    EXPECT_EQ(KeysOf(settings["projects"]["server_aliases"]), QStringList({"www"}));
}

class StartupSettings : public Testing::StartupFixture
{
protected:
    // A program.dat that holds every setting start-up reads, plus the given ones.
    void WriteSettings(std::initializer_list<std::tuple<const char *, const char *, Variant>> extra,
                       const char *leaveOut = "")
    {
        TAssoc settings(true);
        Fill(settings, {{"general", "autostart_delay", 0},
                        {"general", "lang", QStringLiteral("SYSTEM")},
                        {"general", "log_max_filesize", 10},
                        {"menu", "native_rendering", false},
                        {"menu", "icon_theme", QStringLiteral("Dualtone")},
                        {"modules", "terminal_codepage", QStringLiteral("system")},
                        {"modules", "time_zone", QStringLiteral("Etc/GMT+3")},
                        {"projects", "terminal_codepage", QStringLiteral("System")}});
        Fill(settings, extra);
        // The key to leave out is given as section and key joined by a dot. The text before the
        // first dot names the section and all the rest is the key: "modules.time_zone" removes
        // time_zone from modules.
        const QString left = QString::fromLatin1(leaveOut);
        if (!left.isEmpty()) {
            settings[left.section(u'.', 0, 0)].Remove(left.section(u'.', 1));
        }
        Write("system/program.dat", Mark + settings.ToJSON().toUtf8());
    }
};

TEST_F(StartupSettings, OldKeysAreRenamedInTheFileOnceAndEveryStartSucceeds)
{
    // With ssl true beside tls_enabled false, the loaded value must be false. The key ip has no
    // new name beside it and is simply stored as bind_ip.
    WriteSettings({{"projects", "ssl", true}, {"projects", "tls_enabled", false}, {"projects", "ip", 1}});
    ASSERT_TRUE(Starter::LoadProgramSettings()) << GeneralLog().toStdString();
    const QByteArray renamed = Read("system/program.dat");
    ASSERT_TRUE(renamed.startsWith(Mark));
    EXPECT_FALSE(renamed.contains("\"ssl\""));
    EXPECT_TRUE(renamed.contains("\"key\":\"bind_ip\""));
    EXPECT_FALSE((*App)["settings"]["projects"]["tls_enabled"].Val().ToBool());

    // Equal bytes alone would not reveal a rewrite with the same content, so the modification time
    // is compared as well.
    const QDateTime written = QFileInfo(Path("system/program.dat")).lastModified();
    ASSERT_TRUE(Starter::LoadProgramSettings());
    EXPECT_EQ(Read("system/program.dat"), renamed);
    EXPECT_EQ(QFileInfo(Path("system/program.dat")).lastModified(), written);
}

TEST_F(StartupSettings, FailuresAreReportedAsTheSettingsFileThatCannotBeRead)
{
    struct Case
    {
        const char *Name;
        std::function<void()> Prepare;
        const char *Reason;
    };
    const Case cases[] = {
        {"missing file", [] {}, "No such file"},
        {"no tree", [this] { Write("system/program.dat", Mark + "{\"_type\":"); }, ""},
        {"missing setting", [this] { WriteSettings({}, "modules.time_zone"); },
         "The key \"modules.time_zone\" does not exist!"},
        {"missing menu setting", [this] { WriteSettings({}, "menu.native_rendering"); },
         "The key \"menu.native_rendering\" does not exist!"},
    };
    for (const Case &failure : cases) {
        SCOPED_TRACE(failure.Name);
        // Each case begins without the file, so the first one really finds none and the others see
        // just what their Prepare wrote.
        QFile::remove(Path("system/program.dat"));
        failure.Prepare();
        // Opening the log empty for each case keeps the messages of an earlier case from
        // satisfying the checks of this one.
        ASSERT_TRUE(Log::Logger.Open(Path("logs/general.log"), Platform::LockedOpenMode::Empty).isEmpty());
        EXPECT_FALSE(Starter::LoadProgramSettings());
        const QString log = GeneralLog();
        EXPECT_TRUE(log.contains(QStringLiteral("Error reading from the program settings file!")));
        EXPECT_TRUE(log.contains(Path("system/program.dat")));
        EXPECT_TRUE(log.contains(QString::fromUtf8(failure.Reason))) << log.toStdString();
    }
}

TEST_F(StartupSettings, SystemValuesAndIconThemeAreResolvedInMemoryOnly)
{
    WriteSettings({});
    (*App)["menu_settings"]["icon_dualtone_black"].SetVal(42);
    (*App)["menu_settings"]["icon_default_red"].SetVal(7);
    (*App)["menu_settings"]["icon_dualtone_red"].SetVal(8);
    ASSERT_TRUE(Starter::LoadProgramSettings());
    // The file is read after loading, since loading may itself rewrite it; the comparison at the
    // end therefore concerns ApplyProgramSettings alone.
    const QByteArray stored = Read("system/program.dat");
    Starter::ApplyProgramSettings({QStringLiteral("delay")});

    // The word "system" is matched in any case, but only for the language and the code page under
    // modules; the one under projects keeps its "System". The Dualtone theme copies its icon
    // values over the default ones, so black goes to 42 and red changes from 7 to 8.
    TAssoc &settings = (*App)["settings"];
    EXPECT_EQ(settings["general"]["lang"].Val().ToString(), (*App)["const"]["sys_lang"].Val().ToString());
    EXPECT_EQ(settings["modules"]["terminal_codepage"].Val().ToString(), QStringLiteral("65001"));
    EXPECT_EQ(settings["modules"]["time_zone"].Val().ToString(), QStringLiteral("Etc/GMT+3"));
    EXPECT_EQ(settings["projects"]["terminal_codepage"].Val().ToString(), QStringLiteral("System"));
    EXPECT_EQ((*App)["menu_settings"]["icon_default_black"].Val().ToInt(), 42);
    EXPECT_EQ((*App)["menu_settings"]["icon_default_red"].Val().ToInt(), 8);
    EXPECT_EQ(Read("system/program.dat"), stored);
}

} // namespace
