// The demo installation as shipped: its module and addon are read without an error report, their files
// are generated with the banner, and the demo module runs on its generated configuration.

#include "catalogue/addons.h"
#include "catalogue/banner.h"
#include "catalogue/environment.h"
#include "catalogue/generate.h"
#include "catalogue/modules.h"
#include "childenvironment.h"
#include "runtime/lang.h"
#include "spawnchild.h"
#include "test_modules_fixture.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>

using namespace Tarn;
using namespace Tarn::Catalogue;
using Testing::ReadBytes;

namespace {

// Replaces the hand-made values of the base fixture with the shipped ones: the installation is
// copied into root_dir, then its settings and language texts are loaded from the copy. The tests
// write only to the copy, so the source tree stays as it is.
class DemoInstallationTest : public Testing::InstallationTest
{
protected:
    void SetUp() override
    {
        InstallationTest::SetUp();
        QString sourceDir = qEnvironmentVariable("CORVANE_SOURCE_DIR");
        if (sourceDir.isEmpty()) // CTest hands over only the first variable of the tests' environment
            sourceDir = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../..");
        const QString source = sourceDir + "/installation";
        ASSERT_TRUE(QFileInfo(source).isDir()) << source.toStdString();
        // The "/." copies the contents into the existing root_dir instead of creating a subfolder
        // there. With -a the permissions are kept, without which the heartbeat program might not
        // be executable.
        ASSERT_EQ(Testing::RunToEnd({"cp", "-a", source + "/.", root_dir}, ChildEnvironment()), 0);

        // The program's own settings and language texts, as start-up loads them.
        QString settings = QString::fromUtf8(ReadBytes(root_dir + "/system/program.dat"));
        // A leading byte-order mark is not part of the JSON text and is dropped before parsing.
        if (settings.startsWith(QChar(0xFEFF)))
            settings.remove(0, 1);
        (*App)["settings"].FromJSON(settings);
        (*App)["settings"]["general"]["lang"].SetVal("English");
        // The node is emptied first because the language reader refuses keys that already exist,
        // and the base fixture has filled in many of the same ones.
        App->Remove("lang");
        App->Add("lang");
        // An empty string means success; otherwise the returned text shows up in the failure
        // message.
        ASSERT_EQ(ReadLangFile(root_dir + "/system/lang"), "");
        ASSERT_EQ(Env::Prepare_Environment(), "");
    }
};

// Follows the demo installation from reading to running: catalogues, profiles, generated files,
// then the module as a real process using the generated configuration.
TEST_F(DemoInstallationTest, ModuleAndAddonAreReadAndGenerateTheirFiles)
{
    // The heartbeat profile takes in the addon's bin folder, checked below, so the addons are read
    // before the profiles are loaded.
    InitAddons();
    InitModules();
    // Kept in sorted order, since the joined list is compared with modules_list.
    const QStringList modules = {"apache", "caddy", "heartbeat", "mariadb", "nginx", "php"};
    for (const QString &module : modules) {
        ASSERT_TRUE((*App)["modules"].IsSet(module)) << module.toStdString();
        // InitModules leaves the profiles node empty, so the profile has to be loaded separately
        // before it can be examined.
        Initialize((*App)["modules"][module], module, "default");
        EXPECT_TRUE((*App)["modules"][module]["profiles"].IsSet("default")) << module.toStdString();
    }
    const QString log = LogText();
    EXPECT_FALSE(log.contains("ERROR")) << log.toStdString();
    EXPECT_FALSE(log.contains("WARNING")) << log.toStdString();

    EXPECT_EQ(Text((*App)["var"], "addons_list"), "demo-tools");
    EXPECT_EQ(Text((*App)["var"], "modules_list"), modules.join(' '));
    EXPECT_TRUE((*App)["menu"]["modules"].Count() > 0);
    TAssoc &profile = (*App)["modules"]["heartbeat"]["profiles"]["default"];
    EXPECT_TRUE(Text(profile, "environment_cmd").contains("set \"HEARTBEAT_MODE=demo\""));
    EXPECT_TRUE(Text(profile, "environment_proc").contains(root_dir + "/addons/demo-tools/bin"));

    // Adding the banner to an empty text yields the banner alone, which can then be compared with
    // the beginning of the file. The comment sign, kind and line ending must match those used for
    // the generation.
    const QString banner = Env::Add_Warning(QString(), "#", "addon", false, "\n");
    const QString addonFile = QString::fromUtf8(ReadBytes(root_dir + "/addons/demo-tools/demo-tools.conf"));
    EXPECT_TRUE(addonFile.startsWith(banner)) << addonFile.toStdString();
    EXPECT_TRUE(addonFile.contains("home    = " + root_dir + "/addons/demo-tools"));

    // What the module start does with the profile's template sections.
    TAssoc &configs = profile["configs"];
    const GenerationOwner owner = ModuleTemplatesOwner("heartbeat", "default");
    // The callback adds the object and the reason to the test output, which the result value alone
    // would not tell.
    for (const Variant &name : configs.Keys())
        EXPECT_EQ(GenerateFromTemplate(name.ToString(), GeneratedFileEntry::FromNode(configs[name]), owner,
                                       [](const QString &obj, const QString &reason, const char *) {
                                           ADD_FAILURE() << obj.toStdString() << ": " << reason.toStdString();
                                       }),
                  GenerationResult::Written);
    const QString conf = root_dir + "/config/heartbeat/default/heartbeat.conf";
    const QString moduleFile = QString::fromUtf8(ReadBytes(conf));
    EXPECT_TRUE(moduleFile.startsWith(Env::Add_Warning(QString(), "#", "module", false, "\n")));
    EXPECT_TRUE(moduleFile.contains("listen    = " + Text(profile, "ip") + ":8790"))
        << moduleFile.toStdString();

    // The module prints its configuration, beats and stops cleanly on SIGINT, at once: with an interval
    // of an hour a stop that waited for the next beat would not come in time.
    {
        // The inner block closes the file at its end, so the buffered line is on disk before the
        // module reads it.
        QFile file(conf);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("interval  = 3600\n");
    }
    QProcess heartbeat;
    heartbeat.setProcessEnvironment(ChildProcessEnvironment());
    heartbeat.start(root_dir + "/modules/heartbeat/bin/heartbeat", {conf});
    ASSERT_TRUE(heartbeat.waitForStarted());
    const QString beats = root_dir + "/logs/heartbeat/heartbeat.log";
    // Waits for the first beat, so that the signal arrives while the module is waiting out its
    // interval of 3600 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadBytes(beats).contains("] heartbeat"); }, 30000));
    ::kill(pid_t(heartbeat.processId()), SIGINT);
    // The limit of 30 seconds is far below the interval, so a stop that waits for the next beat
    // fails here.
    ASSERT_TRUE(heartbeat.waitForFinished(30000));
    // A process that does not handle SIGINT is ended by the signal, which QProcess reports as a
    // crash. A normal exit with code 0 shows that the module handled it.
    EXPECT_EQ(heartbeat.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(heartbeat.exitCode(), 0);
    // Read after the process has ended, so the closing message is included.
    const QString out = QString::fromUtf8(heartbeat.readAllStandardOutput());
    EXPECT_TRUE(out.contains("listen    = " + Text(profile, "ip") + ":8790")) << out.toStdString();
    EXPECT_TRUE(out.contains("heartbeat: stopped"));
    EXPECT_TRUE(ReadBytes(beats).contains("] stopped"));
}

} // namespace
