// The console, list and shutdown commands of the dispatcher: the console's arguments (a name from the
// user's files stays one argument), a console really started through a stand-in terminal, the tray
// hooks, the JSON lists and the "off" entries of OffAllModules; and the verbs through a real socket.

#include "api/consolecommands.h"
#include "api/webserv.h"
#include "core/apptree.h"
#include "platform/cmdline.h"
#include "tables_fixture.h"

#include <QElapsedTimer>
#include <QThreadPool>
#include <httplib.h>

using namespace Tarn;
using namespace Tarn::API;
using namespace Tarn::Testing;

namespace {

// Each test queues or runs a verb string and then reads what it left in the shared (*App) tree, in
// the request queue or in the tray's counters. SetUp extends the base tree with the settings the
// verbs read, so it runs the base step first. Domains and modules are added per test, and
// QueuedOffs turns the queue's module entries into text that compares in one step. The derived
// fixture at the end puts a real server in front of the same queue: its client blocks on another
// thread while the test thread serves events and runs ApiScheduler.
class Commands : public TablesTest
{
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        // What the placeholder expander reads for a line without context.
        TAssoc &general = (*App)["settings"]["general"];
        // The values stay empty; what counts is that the keys exist, because looking up an absent
        // key is an error.
        for (const char *key : {"api_ip", "api_port", "api_domain"}) {
            general.Add(key, "");
        }
        general.Add("short_project_title", false);
        general.Add("terminal_ansi_fix", qint64(0));
        TAssoc &modules = (*App)["settings"]["modules"];
        modules.Add("terminal_codepage", "65001");
        modules.Add("time_zone", "UTC");
        TAssoc &constants = (*App)["const"];
        for (const char *key : {"version", "root_drive", "root_path"}) {
            constants.Add(key, "");
        }
        AddCatalogueLists((*App)["var"]);
    }

    // Builds one project as the settings tree holds it. The host modules get the integer keys 0, 1
    // and so on: {"mysql", "NGINX"} becomes 0 = mysql and 1 = NGINX. With an empty list the
    // host_modules node still exists, without children.
    void AddDomain(const QString &key, const QString &webhost, const QString &category,
                   const QStringList &hostModules)
    {
        TAssoc &domain = (*App)["domains"].Add(key);
        domain.Add("webhost", webhost);
        domain.Add("project_category", category);
        TAssoc &modules = domain.Add("host_modules");
        for (qsizetype i = 0; i < hostModules.size(); ++i) {
            modules.Add(qint64(i), hostModules.at(i));
        }
    }

    // Goes through the queue by ascending key, so the order of the result is part of what a test
    // compares. An entry without a module name is an API request and is skipped; the others become
    // text such as "nginx:off:user". The command is copied, not filtered, so a wrong one would
    // show.
    QStringList QueuedOffs()
    {
        QStringList offs;
        for (const Variant &key : ApiTest::Queue().IntAscKeys()) {
            TAssoc &entry = ApiTest::Queue()[key];
            if (!entry["module"].Val().ToString().isEmpty()) {
                offs << entry["module"].Val().ToString() + ":" + entry["command"].Val().ToString() + ":" +
                            (entry["system"].Val().ToBool() ? "system" : "user");
            }
        }
        return offs;
    }
};

// Builds the line and splits it again, so the test checks argument borders and not one particular
// way of quoting.
TEST_F(Commands, ConsoleLineKeepsTheTerminalAndEveryNameOneArgument)
{
    (*App)["settings"]["general"].Add("terminal_command", R"("{root_dir}/my term" --title "Cvn console" -e)");
    // The quotes around the first word matter: root_dir is filled in inside them, and the space in
    // "my term" must not split the path.
    const QStringList head{root_dir + "/my term", "--title", "Cvn console", "-e", "cvn", "reset", "init"};
    EXPECT_EQ(Platform::SplitCommandLine(ConsoleCommandLine(std::nullopt)), head);
    // The fifth name contains {root_dir} and has to come back unexpanded, although the same
    // placeholder in the terminal setting is replaced. The last one is an empty name, which
    // differs from std::nullopt: it still adds "noprint", "project" and an empty argument.
    for (const QString &webhost : {QString("example.local"), QString("a b"), QString(R"(x" & rm -rf ~ "y)"),
                                   QString(R"(c:\dir\)"), QString(R"(\"%PATH%{root_dir})"), QString()}) {
        EXPECT_EQ(Platform::SplitCommandLine(ConsoleCommandLine(webhost)),
                  (head + QStringList{"noprint", "project", webhost}))
            << webhost.toStdString();
    }
    (*App)["settings"]["general"]["terminal_command"].SetVal("  ");
    // A setting of blanks alone counts as no setting, and the default terminal takes its place.
    EXPECT_EQ(Platform::SplitCommandLine(ConsoleCommandLine(std::nullopt)),
              (QStringList{"x-terminal-emulator", "-e", "cvn", "reset", "init"}));
}

TEST_F(Commands, ConsoleStartsTheTerminalInTheRootAndFinishesAtOnce)
{
    const QString terminal = root_dir + "/terminal";
    // Written under another name and renamed, so the file never shows up half written.
    ASSERT_TRUE(WriteBytes(
        terminal, "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0.args\"\n"));
    QFile::setPermissions(terminal, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    (*App)["settings"]["general"].Add("terminal_command", "{root_dir}/terminal -e");
    AddDomain("example.local", "example.local", "", {});

    const std::int64_t id = QueueApi("DeriREV/example.local");
    ApiScheduler();
    // Read right after a single scheduler pass: the request is finished without waiting for the
    // terminal.
    EXPECT_TRUE(Entry(id)["done"].Val().ToBool() && Entry(id)["delete"].Val().ToBool());
    QElapsedTimer waited;
    waited.start();
    // The file alone is not enough, since the worker that started the terminal may still be busy
    // and the error flag below would be read too early. Events are served meanwhile so that calls
    // queued to this thread arrive.
    while ((!QFile::exists(terminal + ".args") || QThreadPool::globalInstance()->activeThreadCount() > 0) &&
           waited.elapsed() < 10000) {
        QCoreApplication::processEvents();
    }
    QFile args(terminal + ".args");
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()),
              root_dir + "\n-e\ncvn\nreset\ninit\nnoprint\nproject\nexample.local\n");
    EXPECT_FALSE(Entry(id)["error"].Val().ToBool());

    // A terminal that cannot start leaves its failure on the finished entry.
    (*App)["settings"]["general"]["terminal_command"].SetVal("{root_dir}/missing-terminal -e");
    const std::int64_t failed = QueueApi("DeriREV/-cli-");
    ApiScheduler();
    waited.restart();
    // The failure arrives after the scheduler pass, so the flag is polled while events are served.
    // If time runs out, the comparison of the text below fails.
    while (!Entry(failed)["error"].Val().ToBool() && waited.elapsed() < 10000) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(Entry(failed)["error_description"].Val().ToString(), "Failed to execute the command");
}

TEST_F(Commands, DeriREVWithoutAConsoleToStartStartsNothing)
{
    AddDomain("example.local", "example.local", "", {});
    // A project in other capitals, a piece too many, a tray verb in capitals and an empty name:
    // each must match nothing, so case counts here.
    for (const char *api : {"DeriREV/EXAMPLE.local", "DeriREV/a/b", "DeriREV/UPDATE_MENU", "DeriREV/"}) {
        EXPECT_EQ(Run(api), "") << api;
    }
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    EXPECT_TRUE(tray.lists.empty());
    EXPECT_EQ(tray.menusBuilt, 0);
}

TEST_F(Commands, UpdateMenuAndUpdateNodeUseTheTrayOnlyWhenItIsShown)
{
    // A leading v or V is cut off, so v18.19.0 becomes Node-18.19.0. The names nodejs and
    // corvane_data are left out, but NodeJS is kept, which shows that the exclusion looks at case.
    for (const char *version : {"v18.19.0", "V20.1", "nodejs", "corvane_data", "NodeJS"}) {
        QDir().mkpath(root_dir + "/addons/NVM/" + QString(version));
    }
    (*App)["node"].Add("Node-stale");

    Run("DeriREV/update_menu");
    Run("DeriREV/update_node");
    EXPECT_EQ(tray.lists, std::vector{Tray::IconList::Red});
    EXPECT_EQ(tray.menusBuilt, 1);
    EXPECT_EQ(tray.popupSwitches, 1);
    // Node-stale is gone: the list is rebuilt, not extended.
    EXPECT_EQ((*App)["node"].ToText(","), "Node-18.19.0,Node-20.1,Node-NodeJS");
    EXPECT_TRUE(QFileInfo(root_dir + "/addons/NVM/v18.19.0/npm-cache").isDir());
    EXPECT_TRUE(QFileInfo(root_dir + "/addons/NVM/v18.19.0/etc").isDir());

    (*App)["settings"]["menu"]["show_tray_icon"].SetVal(false);
    // With the folders removed, the count of 0 below proves that the node list is refreshed even
    // while the tray is hidden; the tray counters keep their earlier values.
    QDir(root_dir + "/addons").removeRecursively();
    Run("DeriREV/update_menu");
    Run("DeriREV/update_node");
    EXPECT_EQ(tray.lists, std::vector{Tray::IconList::Red});
    EXPECT_EQ(tray.menusBuilt, 1);
    EXPECT_EQ(tray.popupSwitches, 1);
    EXPECT_EQ((*App)["node"].Count(), 0);
}

TEST_F(Commands, ListsAreTheWholeNodeAsJson)
{
    EXPECT_EQ(Run("/getmodules"), "{}");
    EXPECT_EQ(Run("/GetProjects"), "{}");
    AddDomain("example.local", "example.local", "Hidden", {"nginx"});
    AddModule("nginx", true, true, false, 0);
    // The category "Hidden" does not keep the project out of the list.
    EXPECT_EQ(Run("/GETPROJECTS"), (*App)["domains"].ToJSON());
    EXPECT_EQ(Run("/getmodules"), (*App)["modules"].ToJSON());
    // A further piece makes the request invalid, and one pass removes it from the queue.
    const std::int64_t id = QueueApi("/getprojects/x");
    ApiScheduler();
    EXPECT_FALSE(ApiTest::Queue().IsSet(id));
}

TEST_F(Commands, OffAllModulesQueuesOneOffPerSwitchedOnModuleNotKeptRunning)
{
    EXPECT_EQ(Run("OffAllModules"), "");
    EXPECT_EQ(QueuedOffs(), QStringList());

    // Added as 10 before 9, yet expected as 9 before 10: the offs come sorted by number and
    // without regard to case, not in the order of adding.
    AddModule("php-10", true, true, false, 0);
    AddModule("php-9", true, true, false, 0);
    AddModule("mysql", true, false, false, 0); // switched off
    TAssoc &keeper = AddModule("Redis", true, true, false, 0);
    keeper.Add("profiles").Add("default").Add("ignore_shutdown_all", true);
    TAssoc &other = AddModule("memcached", true, true, false, 0);
    other.Add("profiles").Add("fast").Add("ignore_shutdown_all", true); // not the active profile
    AddModule("Nginx", true, true, false, 0);
    // Matters only for the second run: with keep_active set, a hidden project's modules stay on,
    // and NGINX has to match Nginx. The project without that category does not protect php-9.
    AddDomain("panel.local", "panel.local", "HIDDEN", {"mysql", "NGINX"});
    AddDomain("site.local", "site.local", "", {"php-9"});

    EXPECT_EQ(Run("offallmodules"), "");
    EXPECT_EQ(QueuedOffs(),
              (QStringList{"memcached:off:user", "Nginx:off:user", "php-9:off:user", "php-10:off:user"}));

    // Clears the first run's offs, which would otherwise be counted again in the second list.
    for (const Variant &key : ApiTest::Queue().IntAscKeys()) {
        if (!ApiTest::Queue()[key]["module"].Val().ToString().isEmpty()) {
            ApiTest::Queue().Remove(key);
        }
    }
    (*App)["settings"]["general"]["keep_active"].SetVal(true);
    Run("OffAllModules");
    EXPECT_EQ(QueuedOffs(), (QStringList{"memcached:off:user", "php-9:off:user", "php-10:off:user"}));
}

// The verbs answer through the HTTP API on a real socket.
class CommandsOverHttp : public Commands
{
protected:
    std::unique_ptr<TWebServ> server;

    // Port 0 lets the system pick a free port, and an empty string from Start means success.
    void SetUp() override
    {
        Commands::SetUp();
        ASSERT_TRUE(WriteBytes(root_dir + "/system/mime.types", "html=text/html\n"));
        ASSERT_TRUE(WriteBytes(root_dir + "/system/public_html/index.html", ""));
        server = std::make_unique<TWebServ>();
        ASSERT_EQ(server->Start("127.0.0.1", 0), QString());
    }

    // The server goes first, while the tree its requests read still exists.
    void TearDown() override
    {
        server.reset();
        Commands::TearDown();
    }

    // The request blocks on a second thread because its answer may need this one, which keeps
    // serving events and the dispatcher until the reply is in. Status 0 means that no reply came.
    std::pair<int, std::string> Get(const std::string &path)
    {
        auto future = std::async(std::launch::async, [&] {
            httplib::Client client("127.0.0.1", server->Port());
            client.set_read_timeout(10);
            const httplib::Result result = client.Get(path.c_str());
            return result ? std::pair{result->status, result->body} : std::pair{0, std::string()};
        });
        while (future.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            QCoreApplication::processEvents();
            ApiScheduler();
        }
        return future.get();
    }
};

TEST_F(CommandsOverHttp, TableAndShutdownCommandAnswerThroughTheSocket)
{
    AddModule("nginx", true, true, false, 0);
    const std::string api = "/api/cmd/" + TestToken.toStdString();

    const auto [status, body] = Get(api + "/modules");
    EXPECT_EQ(status, 200);
    // The colour codes stand outside Pad, so they do not count towards the column's 21 characters.
    const QString row = "\r\n" + Pad("nginx", 21) + "  " + Green + Pad("on", 21) + Off + "  " +
                        Pad("1.2", 13) + "  " + Pad("x64", 8) + "  " + Pad("Server", 16) + "  " +
                        Pad("default", 26);
    EXPECT_EQ(QString::fromStdString(body), "\r\n" + Pad("Module", 21) + "  " + Pad("Status", 21) + "  " +
                                                Pad("Version", 13) + "  " + Pad("Type", 8) + "  " +
                                                Pad("Category", 16) + "  " + Pad("Profile", 26) + Rule + row +
                                                "\r\n");

    EXPECT_EQ(Get(api + "/off/all").first, 200);
    QElapsedTimer waited;
    waited.start();
    // The reply to off/all comes before the work is done, so the scheduler has to run on until the
    // off entry appears.
    while (QueuedOffs().isEmpty() && waited.elapsed() < 5000) {
        QCoreApplication::processEvents();
        ApiScheduler();
    }
    EXPECT_EQ(QueuedOffs(), QStringList{"nginx:off:user"});
}

} // namespace
