// The tray's project and profile switches through the dispatcher: the project file and the record
// change together, the web servers concerned get their commands in order, the menu is rebuilt only
// when no module command was queued, and a file that cannot be written changes nothing.

#include "core/meminifile.h"
#include "traycommands_fixture.h"
#include "unprivileged.h"

using namespace Tarn;
using namespace Tarn::Testing;

namespace {

// The project starts with the web server Web-A and the PHP module PHP-X. The tray member counts
// the menu rebuilds, so a test can tell a rebuild made here from one left to the module commands.
class Switching : public TTrayCommandsTest
{
protected:
    void SetUp() override
    {
        TTrayCommandsTest::SetUp();
        // The project file has to be replaced before Read, because the record of the domain is
        // made from it.
        WriteProject("http_engine = Web-A\r\nphp_engine = PHP-X\r\n");
        Read();
        (*App)["settings"]["menu"]["show_tray_icon"].SetVal(true);
    }

    // Writes the file only. A test that calls this later has to bring the record in App into line
    // itself. The leading comment is a probe: it disappears once the program rewrites the file.
    void WriteProject(const QByteArray &keys)
    {
        ASSERT_TRUE(WriteBytes(ProjectIni(), "; kept by the reader, not by a rewrite\r\n[demo.test]\r\n"
                                             "web_root = {base_dir}/public\r\n" +
                                                 keys));
    }
    QString ProjectIni() const { return Root + "/home/demo/.cvn/project.ini"; }
    QString FileValue(const char *key) const
    {
        // The file is read afresh on each call. The default (absent) tells a missing key from one
        // that is present but empty.
        return TMemIniFile(ProjectIni()).ReadEString("demo.test", key, "(absent)");
    }
    QString Tag() { return QString::number(Domain("demo.test")["tag"].Val().ToInt64()); }
    // The same key as held in App; tests compare it with FileValue to see that file and record
    // agree.
    QString Value(const char *key) { return Domain("demo.test")[key].Val().ToString(); }

    // Runs the text; the entry is finished without error fields whatever the outcome.
    void Switch(const QString &api)
    {
        const std::int64_t id = Run(api);
        EXPECT_TRUE(Entry(id)["done"].Val().ToBool() && Entry(id)["delete"].Val().ToBool())
            << api.toStdString();
        EXPECT_FALSE(Entry(id)["error"].Val().ToBool()) << api.toStdString();
    }
};

TEST_F(Switching, AWebServerChangeRefreshesTheOldServerThenTheNewOne)
{
    Switch("ChangeWebServ/" + Tag() + "/Web-B");
    // Each text is module, command and profile. Web-A runs, so it is stopped and started to drop
    // the domain; Web-B does not run and is only prepared with init.
    EXPECT_EQ(ModuleCommands(), (QStringList{"Web-A:off:", "Web-A:on:", "Web-B:init:"}));
    EXPECT_EQ(FileValue("http_engine").toStdString(), "Web-B");
    EXPECT_EQ(Value("http_engine").toStdString(), "Web-B");
    EXPECT_EQ(tray.menusBuilt, 0) << "the supervisor rebuilds the menu after the module commands";
    EXPECT_FALSE(QString::fromUtf8(ReadBytes(ProjectIni())).contains("; kept"))
        << "the file is rewritten whole in the aligned form";

    // The count stays at three because the choice equals the recorded value.
    Switch("ChangeWebServ/" + Tag() + "/Web-B");
    EXPECT_EQ(ModuleCommands().size(), 3) << "the current choice again changes nothing";
}

TEST_F(Switching, TheNotUsedChoiceIsWrittenEmptyAndKept)
{
    // The menu shows this choice as a translated caption, so the command carries that text and the
    // program has to recognize it.
    const QString notUse = Lang("not_use");
    Switch("ChangePHP/" + Tag() + "/" + notUse);
    // An empty result, not (absent), shows that the key stays in the file without a value.
    EXPECT_EQ(FileValue("php_engine").toStdString(), "");
    EXPECT_EQ(Value("php_engine").toStdString(), "");
    EXPECT_EQ(ModuleCommands(), (QStringList{"Web-A:off:", "Web-A:on:"})) << "the PHP module gets nothing";

    // The project file had no node_engine key so far, so the switch has to add one.
    Switch("ChangeNode/" + Tag() + "/Node-20");
    EXPECT_EQ(FileValue("node_engine").toStdString(), "Node-20");
    EXPECT_EQ(Value("node_engine").toStdString(), "Node-20");
    // This is the first rebuild: the PHP change before it queued commands for Web-A and left the
    // menu to them.
    EXPECT_EQ(tray.menusBuilt, 1) << "the Node version shows in the menu only";
    EXPECT_EQ(tray.popupSwitches, 1);
    Switch("ChangeNode/" + Tag() + "/" + notUse);
    EXPECT_EQ(FileValue("node_engine").toStdString(), "");
    EXPECT_EQ(tray.menusBuilt, 2);
    EXPECT_EQ(ModuleCommands().size(), 2) << "a Node version queues no module command";
}

TEST_F(Switching, SwitchingADomainOffAndOn)
{
    // The domain's web server has to load its configuration again without the domain, hence the
    // stop and start of Web-A.
    Switch("DomainOffCommand/demo.test/" + Tag());
    EXPECT_EQ(FileValue("project_enabled").toStdString(), "off");
    EXPECT_FALSE(Domain("demo.test")["project_enabled"].Val().ToBool());
    EXPECT_FALSE(ReadBytes(Projects::ProjectsDataPath()).contains(":demo.test")) << "the projects pass ran";
    EXPECT_EQ(ModuleCommands(), (QStringList{"Web-A:off:", "Web-A:on:"}));

    // The two commands of the switch above are still queued, so an unchanged count of two means
    // that nothing was added.
    Switch("OnProjectModules/demo.test/" + Tag());
    EXPECT_EQ(ModuleCommands().size(), 2) << "a switched-off domain starts nothing";

    Switch("DomainOnCommand/demo.test/" + Tag());
    EXPECT_EQ(FileValue("project_enabled").toStdString(), "on");
    EXPECT_TRUE(Domain("demo.test")["project_enabled"].Val().ToBool());
    EXPECT_TRUE(ReadBytes(Projects::ProjectsDataPath()).contains(":demo.test"));

    (*App)["modules"]["PHP-X"]["profiles"].Add("demo.test");
    (*App)["settings"]["general"]["run_with_profile"].SetVal(true);
    (*App)["modules_commands"].Clear();
    // The queue was cleared and profiles were switched on just before. Only PHP-X is then queued,
    // and its command carries the domain's name as the profile.
    Switch("OnProjectModules/demo.test/" + Tag());
    EXPECT_EQ(ModuleCommands(), (QStringList{"PHP-X:on:demo.test"}))
        << "Web-A runs already; PHP-X has a profile named after the domain";

    // Without a web server the menu is rebuilt here.
    WriteProject("php_engine = PHP-X\r\n");
    // The file was changed behind the program's back and is not read again, so the record loses
    // its web server by hand.
    Domain("demo.test")["http_engine"].SetVal("");
    (*App)["modules_commands"].Clear();
    Switch("DomainOffCommand/demo.test/" + Tag());
    EXPECT_EQ(ModuleCommands(), QStringList());
    // No command was queued that would lead to a rebuild, so the switch makes one itself. It is
    // the first in this test: the switches before it made none.
    EXPECT_EQ(tray.menusBuilt, 1);
}

TEST_F(Switching, AProjectFileThatCannotBeWrittenChangesNothingElse)
{
    // A read-only file does not stop a privileged user from writing, so the folder is handed over
    // and the switches run without privileges.
    GiveToUnprivileged(Root);
    QFile(ProjectIni()).setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const QByteArray before = ReadBytes(ProjectIni());
    // What the four switches leave behind is gathered into one text in here and compared outside.
    const QString outcome = RunUnprivileged([&] {
        // Only what is logged after this point is counted.
        const QString logged = GeneralLog();
        for (const QString &api :
             {"ChangeWebServ/" + Tag() + "/Web-B", "ChangePHP/" + Tag() + "/" + Lang("not_use"),
              "DomainOffCommand/demo.test/" + Tag(), "ChangeNode/" + Tag() + "/Node-20"}) {
            Switch(api);
        }
        return QStringList{Value("http_engine"),
                           Value("php_engine"),
                           Value("node_engine"),
                           Domain("demo.test")["project_enabled"].Val().ToBool() ? "on" : "off",
                           ModuleCommands().join(u','),
                           QString::number(tray.menusBuilt),
                           QString::number(GeneralLog().mid(logged.size()).count("ERROR")),
                           QString::number(GeneralLog().mid(logged.size()).count("Object: " + ProjectIni()))}
            .join(u'|');
    });
    // In order: web server, PHP, an empty Node version, the project still on, no queued commands,
    // one rebuild, and four errors that each name the project file, one for each switch.
    EXPECT_EQ(outcome.toStdString(), "Web-A|PHP-X||on||1|4|4") << "the Node change still rebuilds the menu";
    EXPECT_EQ(ReadBytes(ProjectIni()), before);
}

TEST_F(Switching, AProfileChangeQueuesOnlyForAProfileTheModuleHas)
{
    // The folder is Fast while the command asks for fast. The queued command keeps the spelling
    // that was asked for.
    QDir().mkpath(Root + "/config/heartbeat/Fast");
    Switch("ChangeProfile/heartbeat/fast");
    EXPECT_EQ(ModuleCommands(), (QStringList{"heartbeat:off:", "heartbeat:on:fast"}))
        << "a running module stops and starts with the profile; its folder matches ignoring case";
    (*App)["modules_commands"].Clear();
    Switch("ChangeProfile/Web-B/fast");
    // The profile named here is already active, so there is nothing to stop or start.
    Switch("ChangeProfile/heartbeat/default");
    // Only the profile's folder is matched ignoring case; the module name has to be spelled
    // exactly.
    Switch("ChangeProfile/Heartbeat/fast");
    EXPECT_EQ(ModuleCommands(), QStringList())
        << "no such profile; the active one; no module of that spelling";
    QDir().mkpath(Root + "/config/Web-B/other");
    Switch("ChangeProfile/Web-B/other");
    // Web-B is not running, so no stop comes first, and init takes the place of on.
    EXPECT_EQ(ModuleCommands(), (QStringList{"Web-B:init:other"})) << "a module that is off is prepared";

    (*App)["modules_commands"].Clear();
    const QString logged = GeneralLog();
    // The profile is looked for before anything is queued, so heartbeat keeps running with the one
    // it has.
    Switch("ChangeProfile/heartbeat/gone");
    EXPECT_EQ(ModuleCommands(), QStringList())
        << "a running module is not stopped for a start that must fail";
    // The part of the log written since the copy was taken. It must hold a warning that names the
    // missing profile.
    const QString report = GeneralLog().mid(logged.size());
    EXPECT_TRUE(report.contains("WARNING") && report.contains("gone")) << report.toStdString();
}

} // namespace
