// The console tables of the API: the status report of one module, the task, project, addon and
// module tables and their combination under "all", checked character by character.

#include "tables_fixture.h"

#include <QDateTime>

using namespace Tarn;
using namespace Tarn::API;
using namespace Tarn::Testing;

namespace {

// Right-aligns a label in 24 columns, so "Module" gets 18 spaces in front. A longer text gets no
// padding and keeps its full length.
QString Label(const QString &text)
{
    return QString(24 - text.size(), u' ') + text + ": ";
}

// Integer division drops the milliseconds, so 1700000000999 is shown as second 1700000000. The
// text is in local time, which lets the expected value follow the time zone of the machine.
QString Shown(qint64 unixMs)
{
    return QDateTime::fromSecsSinceEpoch(unixMs / 1000).toString("yyyy-MM-dd HH:mm:ss");
}

using StatusReport = TablesTest;

TEST_F(StatusReport, ReportsIdentityProfileLaunchStateAndProcess)
{
    AddModule("php", false, false, false, 0);
    // The capital in the name matters: the report must find the module under exactly this
    // spelling, although the prefix of the request is written in capitals.
    TAssoc &nginx = AddModule("Nginx", true, true, false, 0);
    nginx["handle"].SetVal(Variant(std::uint64_t(4242)));
    TAssoc &profile = nginx.Add("profiles").Add("default");
    // An empty launch command is printed as "-" and its line is kept.
    profile.Add("start_command", "");
    profile.Add("start_directory", "/srv/nginx");

    // Without a profile node there are no launch command and directory lines, and an uninitialized
    // module has no "since" time. The last line carries no line break.
    EXPECT_EQ(Run("status/php"), Label("Module") + "php x64 (1.2)\r\n" + Label("Profile") + "default\r\n" +
                                     Label("Status") + Grey + "not initialized" + Off + "\r\n" +
                                     Label("PID") + "-");
    // The prefix in any case; the time shown is the whole second of state_time.
    EXPECT_EQ(Run("STATUS/Nginx"), Label("Module") + "Nginx x64 (1.2)\r\n" + Label("Profile") +
                                       "default\r\n" + Label("Launch command") + "-\r\n" +
                                       Label("Directory") + "/srv/nginx\r\n" + Label("Status") + Green +
                                       "on" + Off + " since " + Shown(1700000000999) + "\r\n" + Label("PID") +
                                       "4242");
}

// Each case picks the state word from the module's flags and the queue entry it points to. A
// defect outranks a running command, and "reload" does not change the word.
TEST_F(StatusReport, StateWordFollowsCommandInProgressAndDefect)
{
    const std::int64_t init = CMDAdd({.ModuleName = "php", .Command = "init"});
    // Differs from the module's own state_time, so the first case can show that "initializing"
    // counts from the creation of the command entry.
    Entry(init)["ctime"].SetVal(qint64(1600000000500));
    const std::int64_t other = CMDAdd({.ModuleName = "php", .Command = "reload"});
    struct Case
    {
        bool inited, enabled, defected;
        std::int64_t inUse;
        QString word;
    } cases[] = {
        {false, false, false, init, Yellow + "initializing" + Off + " since " + Shown(1600000000500)},
        {true, false, false, 0, Grey + "off" + Off + " since " + Shown(1700000000999)},
        {true, true, false, other, Green + "on" + Off + " since " + Shown(1700000000999)},
        {true, true, true, init, Red + "error" + Off + " since " + Shown(1700000000999)},
        {true, true, false, 999, Green + "on" + Off + " since " + Shown(1700000000999)}, // entry gone
    };
    // The module is removed and added again in each round so that no flag from the case before
    // remains.
    for (const Case &c : cases) {
        (*App)["modules"].Remove("php");
        AddModule("php", c.inited, c.enabled, c.defected, c.inUse);
        const QString report = Run("status/php");
        // The line breaks on both sides make this match the whole status line, not just a part of
        // it.
        EXPECT_TRUE(report.contains("\r\n" + Label("Status") + c.word + "\r\n")) << report.toStdString();
    }
}

TEST_F(StatusReport, UnknownModuleOrMalformedTextFinishesWithoutResult)
{
    AddModule("php", true, true, false, 0);
    (*App)["lang"]["launch_command"].SetVal("A launch command label of 30 c");
    // The module exists and is complete, so the empty results below come from the request texts
    // alone.
    TAssoc &profile = (*App)["modules"]["php"].Add("profiles").Add("default");
    profile.Add("start_command", "php-fpm -F");
    profile.Add("start_directory", "");
    // The prefix ignores case but the module name does not, so "PHP" is unknown. A trailing slash
    // adds an empty third piece, which makes the text malformed.
    for (const char *api : {"status/PHP", "status/", "status/php/", "status/a/b"}) {
        EXPECT_EQ(Run(api), "") << api;
    }
    // A label longer than 24 characters is not cut.
    EXPECT_TRUE(
        Run("status/php")
            .contains("\r\nA launch command label of 30 c: php-fpm -F\r\n" + Label("Directory") + "-\r\n"));
}

// Builds task, domain and addon nodes with the fields the tables read, and holds the heading each
// table is expected to start with.
class Tables : public TablesTest
{
protected:
    // The node's key joins project and name, so tasks of the same name in different projects do
    // not collide.
    void AddTask(const QString &project, const QString &name, const QString &last, const QString &next,
                 bool defected, std::uint64_t handle, bool enabled, bool stopped, qint64 maxRuns)
    {
        TAssoc &task = (*App)["tasks"].Add(project + " - " + name);
        task.Add("project", project);
        task.Add("name", name);
        task.Add("last_time", last);
        task.Add("next_time", next);
        task.Add("defected", defected);
        task.Add("handle", Variant(handle));
        task.Add("enabled", enabled);
        task.Add("stopped", stopped);
        task.Add("max_runs", maxRuns);
    }

    // Returns the new node so that a test can change a field afterwards, as the many-domain test
    // does with base_dir. By default each domain has its own folder named after its key.
    TAssoc &AddDomain(const QString &key, const QString &http, const QString &php, const QString &node,
                      bool enabled, bool defected, bool tls)
    {
        TAssoc &domain = (*App)["domains"].Add(key);
        domain.Add("http_engine", http);
        domain.Add("php_engine", php);
        domain.Add("node_engine", node);
        domain.Add("project_enabled", enabled);
        domain.Add("defected", defected);
        domain.Add("tls_enabled", tls);
        domain.Add("base_dir", root_dir + "/" + key);
        domain.Add("webhost", key);
        return domain;
    }

    void AddAddon(const QString &name, const QString &architecture, const QString &category, bool defected)
    {
        TAssoc &addon = (*App)["addons"].Add(name);
        addon.Add("architecture", architecture);
        addon.Add("version", "0.39");
        addon.Add("category", category);
        addon.Add("defected", defected);
    }

    // The widths must agree with those in the expected rows. The heading ends without a line break
    // because each row brings its own in front; a table with no rows is therefore the heading
    // alone.
    const QString taskHeading = Pad("TASK", 44) + "  " + Pad("LAST RUN", 20) + "  " + Pad("NEXT RUN", 19) +
                                "  " + Pad("STATUS", 11) + "  " + Pad("LIMIT", 13) + Rule;
    // The three marker columns are each three characters wide after a gap of two, matching a
    // coloured square with a space on either side.
    const QString projectHeading = Pad("Domain", 44) + "  " + Pad("Server", 13) + "  " + Pad("PHP", 8) +
                                   "  " + Pad("Node", 16) + "  " + Pad("Status", 11) + "  SSL  A    N  " +
                                   Rule;
    const QString addonHeading = Pad("Addon", 21) + "  " + Pad("Status", 21) + "  " + Pad("Version", 13) +
                                 "  " + Pad("Type", 8) + "  " + Pad("Category", 15) + Rule;
    const QString moduleHeading = Pad("Module", 21) + "  " + Pad("Status", 21) + "  " + Pad("Version", 13) +
                                  "  " + Pad("Type", 8) + "  " + Pad("Category", 16) + "  " +
                                  Pad("Profile", 26) + Rule;
};

// The tasks are added out of order and must come out sorted by project and then by name, with the
// closing branch sign on the last task of each project.
TEST_F(Tables, TaskTableGroupsTasksUnderTheirProject)
{
    // A handle with this value means that the task is not running; 77 below stands for a running
    // process.
    const std::uint64_t none = Platform::NoProcess;
    // Enabled but stopped, with a limit of 3 runs: shown as "at limit".
    AddTask("b.test", "one", "2026-01-01 00:00:00", "", false, none, true, true, 3);
    // Defective and running at once: "error" has to win over "running".
    AddTask("a.test", "zeta", "", "", true, 77, true, false, 0);
    AddTask("a.test", "backup", "", "2026-01-02 03:04:05", false, none, true, false, 0);
    // Disabled but with a live process: "running" has to win over "disabled".
    AddTask("a.test", "clean", "2026-01-01 00:00:00", "", false, 77, false, false, 5);
    AddTask("c.test", "x", "", "", false, none, false, false, 0);

    const QString tail = "  ";
    // A project row is 44 wide; a task row spends 4 of those on the branch sign and 40 on the
    // name. A date has 19 characters in a column of 20, hence three spaces after it. A missing
    // last run reads "never", while a missing next run and a limit of 0 are left blank.
    const QString expected =
        taskHeading + "\r\n" + Cyan + Pad("a.test", 44) + Off + //
        "\r\n ├─ " + Pad("backup", 40) + "  " + Grey + Pad("never", 20) + Off + "  2026-01-02 03:04:05  " +
        Green + Pad("enabled", 11) + Off + tail + Grey + QString(13, u' ') + Off + //
        "\r\n ├─ " + Pad("clean", 40) + "  2026-01-01 00:00:00   " + QString(19, u' ') + "  " + Green +
        Pad("running", 11) + Off + tail + Pad("5", 13) + //
        "\r\n └─ " + Pad("zeta", 40) + "  " + Grey + Pad("never", 20) + Off + "  " + QString(19, u' ') +
        "  " + Red + Pad("error", 11) + Off + tail + Grey + QString(13, u' ') + Off + //
        "\r\n" + Cyan + Pad("b.test", 44) + Off + "\r\n └─ " + Pad("one", 40) + "  2026-01-01 00:00:00   " +
        QString(19, u' ') + "  " + Grey + Pad("at limit", 11) + Off + tail + Pad("3", 13) + //
        "\r\n" + Cyan + Pad("c.test", 44) + Off + "\r\n └─ " + Pad("x", 40) + "  " + Grey + Pad("never", 20) +
        Off + "  " + QString(19, u' ') + "  " + Grey + Pad("disabled", 11) + Off + tail + Grey +
        QString(13, u' ') + Off;
    EXPECT_EQ(Run("tasks"), expected);
    // Running the table also fills "tcats" with one node per project, holding its number of tasks.
    EXPECT_EQ((*App)["tcats"].ToText(","), "a.test,b.test,c.test");
    EXPECT_EQ((*App)["tcats"]["a.test"].Val().ToInt64(), 3);
    EXPECT_EQ((*App)["tcats"]["c.test"].Val().ToInt64(), 1);

    (*App)["tasks"].Clear();
    EXPECT_EQ(Run("tasks"), taskHeading);
    // The project counts are rebuilt on each run, so projects from the run before do not linger.
    EXPECT_EQ((*App)["tcats"].Count(), 0);
}

// Engine cells take their colour from the module of that name: green when on, red when defective,
// grey when off. The PHP and Node cells drop the part before the version, so "PHP-8.3" is shown as
// "8.3".
TEST_F(Tables, ProjectTableShowsEnginesStateAndMarkers)
{
    AddModule("nginx", true, true, false, 0);
    AddModule("PHP-8.3", true, true, true, 0);
    AddModule("apache", true, false, false, 0);
    AddDomain("a.test", "nginx", "PHP-8.3", "node-20.1", true, false, true);
    // "php-7" names no module, so its cell is blank. The project is also disabled, but the defect
    // decides the status word.
    AddDomain("b.test", "apache", "php-7", "", false, true, false);
    // At 55 characters the key is wider than its column of 44; it must be printed whole, pushing
    // the rest of the row to the right.
    const QString longKey = QString(50, u'x') + ".test";
    AddDomain(longKey, "", "", "", true, false, false);
    // The project's own configuration is found whatever the case of its folder names.
    ASSERT_TRUE(WriteBytes(root_dir + "/a.test/.CVN/Apache/a.test.conf", ""));
    ASSERT_TRUE(WriteBytes(root_dir + "/b.test/.cvn/nginx/b.test.conf", ""));
    QDir().mkpath(root_dir + "/b.test/.cvn/apache/b.test.conf"); // a folder is no file

    const QString on = Green + " ■ " + Off;
    const QString no = Grey + " ■ " + Off;
    // The markers stand for TLS, an Apache configuration and an nginx configuration, in that
    // order. The folder made under b.test must leave its Apache marker grey.
    const QString expected = projectHeading + //
                             "\r\n" + Pad("a.test", 44) + "  " + Green + Pad("nginx", 13) + Off + "  " + Red +
                             Pad("8.3", 8) + Off + "  " + Pad("20.1", 16) + "  " + Green + Pad("on", 11) +
                             Off + "  " + on + "  " + on + "  " + no + //
                             "\r\n" + Pad("b.test", 44) + "  " + Grey + Pad("apache", 13) + Off + "  " +
                             Grey + QString(8, u' ') + Off + "  " + Grey + QString(16, u' ') + Off + "  " +
                             Red + Pad("error", 11) + Off + "  " + no + "  " + no + "  " + on + //
                             "\r\n" + longKey + "  " + Grey + QString(13, u' ') + Off + "  " + Grey +
                             QString(8, u' ') + Off + "  " + Grey + QString(16, u' ') + Off + "  " + Green +
                             Pad("on", 11) + Off + "  " + no + "  " + no + "  " + no;
    EXPECT_EQ(Run("projects"), expected);

    (*App)["domains"].Clear();
    EXPECT_EQ(Run("projects"), projectHeading);
}

TEST_F(Tables, ProjectTableOfManyDomainsListsEachOnceInNaturalOrder)
{
    // More domains than one thread makes rows for, added against their order, in one project folder.
    const int count = 9000;
    const QString folder = root_dir + "/many";
    // Counting down adds the domains in reverse. Natural order puts d2 before d10, where plain
    // text order would put d10 right after d1.
    for (int i = count; i >= 1; --i) {
        AddDomain(QString("d%1.test").arg(i), "", "", "", true, false, false)["base_dir"].SetVal(folder);
    }
    // Every seventh domain gets an Apache file, so a row paired with another domain's marker would
    // show up in the comparison.
    for (int i = 7; i <= count; i += 7) {
        ASSERT_TRUE(WriteBytes(QString("%1/.cvn/apache/d%2.test.conf").arg(folder).arg(i), ""));
    }
    // The exact name comes first: a folder that differs in case only is not read.
    ASSERT_TRUE(WriteBytes(folder + "/.CVN/apache/d1.test.conf", ""));

    const QString on = Green + " ■ " + Off;
    const QString no = Grey + " ■ " + Off;
    QString expected = projectHeading;
    for (int i = 1; i <= count; ++i) {
        expected += "\r\n" + Pad(QString("d%1.test").arg(i), 44) + "  " + Grey + QString(13, u' ') + Off +
                    "  " + Grey + QString(8, u' ') + Off + "  " + Grey + QString(16, u' ') + Off + "  " +
                    Green + Pad("on", 11) + Off + "  " + no + "  " + (i % 7 == 0 ? on : no) + "  " + no;
    }
    // One comparison of the whole text catches missing, repeated and misplaced rows alike.
    EXPECT_EQ(Run("projects"), expected);
}

// Rows are sorted without regard to case: "PHP-8.3" comes between "nginx" and "redis", where byte
// order would put it first.
TEST_F(Tables, AddonAndModuleTablesShowStateVersionTypeCategoryAndProfile)
{
    // The category has 20 characters in a column of 15 and must not be cut.
    AddAddon("tools", "x64", "Twenty characters!!!", true);
    AddAddon("NVM", "X86", "Node", false);
    // While this command is queued, the module that points to it is shown as "stopping" instead of
    // "on".
    const std::int64_t off = CMDAdd({.ModuleName = "mysql", .Command = "off"});
    AddModule("nginx", true, true, false, 0);
    AddModule("mysql", true, true, false, off);
    // Points to the same command but is defective, so it reads "error". Its type is x86, which the
    // table prints in yellow.
    AddModule("PHP-8.3", true, true, true, off, "x86");
    AddModule("redis", false, false, false, 0);
    (*App)["modules"]["redis"]["profile"].SetVal("cache");

    EXPECT_EQ(Run("addons"), addonHeading + "\r\n" + Pad("NVM", 21) + "  " + Grey + Pad("ready", 21) + Off +
                                 "  " + Pad("0.39", 13) + "  " + Yellow + Pad("X86", 8) + Off + "  " +
                                 Pad("Node", 15) + "\r\n" + Pad("tools", 21) + "  " + Red + Pad("error", 21) +
                                 Off + "  " + Pad("0.39", 13) + "  " + Pad("x64", 8) +
                                 "  Twenty characters!!!");
    // The type arrives already padded, because a coloured one has its colour codes around the
    // padding and they must not count towards the width.
    const auto row = [](const QString &name, const QString &colour, const QString &word, const QString &type,
                        const QString &profile) {
        return "\r\n" + Pad(name, 21) + "  " + colour + Pad(word, 21) + Off + "  " + Pad("1.2", 13) + "  " +
               type + "  " + Pad("Server", 16) + "  " + Pad(profile, 26);
    };
    const QString plain = Pad("x64", 8);
    EXPECT_EQ(Run("modules"), moduleHeading + row("mysql", Yellow, "stopping", plain, "default") +
                                  row("nginx", Green, "on", plain, "default") +
                                  row("PHP-8.3", Red, "error", Yellow + Pad("x86", 8) + Off, "default") +
                                  row("redis", Grey, "not initialized", plain, "cache"));

    (*App)["addons"].Clear();
    (*App)["modules"].Clear();
    EXPECT_EQ(Run("addons"), addonHeading);
    EXPECT_EQ(Run("modules"), moduleHeading);
}

// The lists are filled one after another and the combined text is checked as it grows. A table
// whose list is empty leaves out its heading too.
TEST_F(Tables, AllJoinsTheTablesWhoseListsAreNotEmpty)
{
    EXPECT_EQ(Run("all"), "");

    AddAddon("NVM", "x64", "Node", false);
    const QString addonRow = "\r\n" + Pad("NVM", 21) + "  " + Grey + Pad("ready", 21) + Off + "  " +
                             Pad("0.39", 13) + "  " + Pad("x64", 8) + "  " + Pad("Node", 15);
    // A single table stands alone, with no blank line before or after it.
    EXPECT_EQ(Run("all"), addonHeading + addonRow);

    AddModule("redis", false, false, false, 0);
    const QString moduleRow = "\r\n" + Pad("redis", 21) + "  " + Grey + Pad("not initialized", 21) + Off +
                              "  " + Pad("1.2", 13) + "  " + Pad("x64", 8) + "  " + Pad("Server", 16) + "  " +
                              Pad("default", 26);
    AddTask("a.test", "t", "", "", false, Platform::NoProcess, false, false, 0);
    AddDomain("a.test", "", "", "", false, false, false);
    const QString all = Run("all");
    // From the second table on, each is set off from the one before by an empty line, which is why
    // the separator is part of the text searched for.
    const QString projects = "\r\n\r\n" + projectHeading;
    const QString addons = "\r\n\r\n" + addonHeading + addonRow;
    const QString modules = "\r\n\r\n" + moduleHeading + moduleRow;
    EXPECT_TRUE(all.startsWith(taskHeading + "\r\n" + Cyan)) << all.toStdString();
    const qsizetype p = all.indexOf(projects), a = all.indexOf(addons), m = all.indexOf(modules);
    // The order is tasks, projects, addons, modules, although the addon was added first. A text
    // that is not found gives -1 and fails one of these comparisons.
    EXPECT_TRUE(p > 0 && a > p && m > a) << all.toStdString();
    EXPECT_TRUE(all.endsWith(addons + modules)) << all.toStdString();

    // Other letter case is none of the listings: the entry goes on to the end of the chain and is removed.
    for (const char *api : {"Modules", "ALL", "Tasks"}) {
        // The check is on the queue rather than on a result, since an entry that matches no verb
        // is gone after the walk.
        const std::int64_t id = QueueApi(api);
        ApiScheduler();
        EXPECT_FALSE(ApiTest::Queue().IsSet(id)) << api;
    }
}

} // namespace
