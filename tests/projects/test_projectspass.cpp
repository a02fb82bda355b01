// The projects pass: the Node version list, the components of each domain, what later passes keep,
// and the whole pass on the shipped demo installation.

#include "projects/clifiles.h"
#include "projects/domainrecord.h"
#include "projects/projectspass.h"
#include "test_projectsfixture.h"

using namespace Tarn;
using namespace ProjectsTest;

namespace {

// The tests call InitProjects several times on one App: with false for the start-up pass, which
// reads the project files, and with true for a later pass, which completes the records already
// there.
class ProjectsPass : public TProjectsFixture
{
protected:
    // Walks the list by its integer keys in ascending order, so the result shows the order in
    // which the components were entered and not an order of their names.
    QStringList HostModules(const QString &key)
    {
        QStringList values;
        TAssoc &list = Domain(key)["host_modules"];
        for (const Variant &index : list.IntAscKeys())
            values << list[index].Val().ToString();
        return values;
    }
    // Counts the word ERROR in the whole log since it was last emptied, so a report that held the
    // word twice would count twice.
    int Reports() const { return GeneralLog().count("ERROR"); }
};

TEST_F(ProjectsPass, NodeVersionListFromTheVersionManagersFolders)
{
    // Each folder stands for one rule. v20.11.1 and 20.11.1 give the same key and so one entry,
    // nodejs and corvane_data are left out, and NodeJS stays because that exclusion minds the
    // case. The letter v goes wherever it stands, not just in front, which turns dev into Node-de.
    for (const char *folder : {"v18.19.0", "20.11.1", "v20.11.1", "nodejs", "corvane_data", "NodeJS", "dev"})
        QDir().mkpath(Root + "/addons/NVM/" + folder);
    Projects::InitProjects(true);
    QStringList keys;
    for (const Variant &key : (*App)["node"].AscKeys())
        keys << key.ToString();
    // The order ignores case: Node-de comes before Node-NodeJS, although a capital N sorts before
    // a small d by character code.
    EXPECT_EQ(keys, (QStringList{"Node-18.19.0", "Node-20.11.1", "Node-de", "Node-NodeJS"}));
}

TEST_F(ProjectsPass, HostModulesOrder)
{
    AddModule("PHP-8.2", true, false);
    AddModule("MySQL-8.0", false, false);
    AddModule("Nginx-1.25", false, true);
    QDir().mkpath(Root + "/addons/NVM/v20.11.1");
    // The environment lines name the engines too, in another place and partly in another case. An
    // engine must still be listed once, spelled as its module is, and after the other components:
    // Node, then the HTTP server, then PHP.
    AddProject("example",
               "[example.test]\r\nenvironment = System mysql-8.0 php-8.2\r\nphp_engine = PHP-8.2\r\n\r\n"
               "[full.test]\r\nenvironment = system Node-20.11.1 mysql-8.0 nginx-1.25\r\n"
               "node_engine = node-20.11.1\r\nhttp_engine = nginx-1.25\r\nphp_engine = php-8.2\r\n");

    Settings("general")["use_system_environment"].SetVal(false);
    Projects::InitProjects(false);
    EXPECT_EQ(HostModules("example.test"), (QStringList{"System", "MySQL-8.0", "PHP-8.2"}));
    EXPECT_EQ(HostModules("full.test"),
              (QStringList{"system", "MySQL-8.0", "Node-20.11.1", "Nginx-1.25", "PHP-8.2"}));

    // The second pass builds the lists again from the same records. With the setting on, full.test
    // gains a System entry between MySQL and the Node engine although its own lower-case system
    // stays in front, while example.test keeps its single System.
    Settings("general")["use_system_environment"].SetVal(true);
    Projects::InitProjects(true);
    EXPECT_EQ(HostModules("example.test"), (QStringList{"System", "MySQL-8.0", "PHP-8.2"}));
    EXPECT_EQ(HostModules("full.test"),
              (QStringList{"system", "MySQL-8.0", "System", "Node-20.11.1", "Nginx-1.25", "PHP-8.2"}));
    // Names that differ from their module just in case count as found, so neither pass may report
    // one.
    EXPECT_EQ(Reports(), 0) << GeneralLog().toStdString();
}

TEST_F(ProjectsPass, MissingComponentIsReportedOnceAndForgivenOnceInstalled)
{
    AddProject("site", "[site.test]\r\nhttp_engine = Apache-2.4\r\n");
    Projects::InitProjects(false);
    Projects::InitProjects(true);
    // Two passes met the same missing engine, but the second finds it already noted for this
    // domain and stays silent.
    EXPECT_EQ(Reports(), 1);
    EXPECT_EQ(Domain("site.test")["defected"].Val(), Variant(true));
    // The missing engine keeps its place in the list; the domain is marked defected instead, and
    // is left out of the written data file.
    EXPECT_EQ(HostModules("site.test"), (QStringList{"System", "Apache-2.4"}));
    EXPECT_EQ(ReadBytes(Projects::ProjectsDataPath()).count("site.test"), 0);

    AddModule("Apache-2.4", false, true);
    // A value that project.ini does not hold. If the later pass read the file again instead of
    // completing the record in App, the check below would not find it.
    Domain("site.test")["project_category"].SetVal("changed");
    Projects::InitProjects(true);
    EXPECT_EQ(Domain("site.test")["defected"].Val(), Variant(false));
    EXPECT_EQ(Domain("site.test")["project_category"].Val().ToString(), "changed");
    EXPECT_GT(ReadBytes(Projects::ProjectsDataPath()).count("site.test"), 0);
}

TEST_F(ProjectsPass, TwoMissingComponentsAreReportedOnEveryPass)
{
    // d_errors holds one text per domain, the component reported last. After Redis-7 and Mailpit
    // it holds Mailpit, so on the next pass Redis-7 differs from it and is reported, which in turn
    // makes Mailpit new again: two more reports each time.
    AddProject("site", "[site.test]\r\nenvironment = Redis-7 Mailpit\r\n");
    Projects::InitProjects(false);
    const int afterStart = Reports();
    Projects::InitProjects(true);
    EXPECT_EQ(Reports(), afterStart + 2);
    EXPECT_EQ((*App)["d_errors"]["site.test"].Val().ToString(), "Mailpit");
}

// More domains than one thread completes in a row: the reports come in the domains' order, and each
// domain gets its own components.
TEST_F(ProjectsPass, TheDomainsOfALargeProjectReportInTheirOrder)
{
    QByteArray ini;
    QStringList missing;
    for (int i = 0; i < 600; ++i) {
        // Three digits make the order of the names as text the same as the order of the numbers,
        // so d007 comes before d157.
        const QByteArray name = QByteArray::number(i).rightJustified(3, '0');
        ini += "[d" + name + ".test]\r\n";
        // True for 7, 157, 307 and 457, which spreads four reports widely over the 600 domains.
        if (i % 150 == 7) {
            ini += "environment = Missing-" + name + "\r\n";
            missing << "Missing-" + name;
        }
        ini += "\r\n";
    }
    AddProject("many", ini);
    Projects::InitProjects(false);
    // A later pass completes the domains read before and reports anew what it has forgotten.
    (*App)["d_errors"].Clear();
    // Opening in the Empty mode drops the reports of the first pass, so the positions and the
    // count below belong to the second alone.
    Log::Logger.Open(Root + "/logs/general.log", Platform::LockedOpenMode::Empty);
    Projects::InitProjects(true);
    const QString log = GeneralLog();
    // Starting at -1 lets a hit at position 0 pass, while a name that is not found gives -1 and
    // fails the check.
    qsizetype last = -1;
    for (const QString &name : missing) {
        const qsizetype at = log.indexOf(name);
        EXPECT_GT(at, last) << name.toStdString() << "\n" << log.toStdString();
        last = at;
    }
    EXPECT_EQ(Reports(), missing.size());
    // Neighbours with different results, and then the last domain, would show a result that landed
    // on the wrong record.
    EXPECT_EQ(Domain("d157.test")["defected"].Val(), Variant(true));
    EXPECT_EQ(Domain("d158.test")["defected"].Val(), Variant(false));
    EXPECT_EQ(HostModules("d599.test"), QStringList{"System"});
}

// A domain whose completion fails ends the pass, but the domains completed beside it still report.
TEST_F(ProjectsPass, ADomainThatFailsLeavesTheReportsOfTheOthers)
{
    AddProject("site", "[a.test]\r\n\r\n[b.test]\r\nenvironment = Mailpit\r\n");
    Projects::InitProjects(false);
    (*App)["d_errors"].Clear();
    Log::Logger.Open(Root + "/logs/general.log", Platform::LockedOpenMode::Empty);
    // The record as it was but without the key its completion reads first, and refusing reads of what
    // it lacks: its completion raises.
    auto refusing = std::make_unique<TAssoc>(true);
    // Copies the values, since the original record is removed from the tree before the new one
    // takes its key.
    for (const AssocArrays::TAssocEntry &entry : Domain("a.test").All()) {
        if (entry.Key.ToString() != "superdefect")
            refusing->Adopt(entry.Key, entry.Value->Copy());
    }
    (*App)["domains"].Remove("a.test");
    Projects::AddDomainRecord("a.test", std::move(refusing));
    EXPECT_THROW(Projects::InitProjects(true), EError);
    // The log was emptied before this pass, so the text can only come from b.test, completed in
    // the pass that a.test ended with its error.
    EXPECT_TRUE(GeneralLog().contains("Mailpit")) << GeneralLog().toStdString();
    EXPECT_EQ((*App)["d_errors"]["b.test"].Val().ToString(), "Mailpit");
    EXPECT_EQ(Domain("b.test")["defected"].Val(), Variant(true));
}

TEST_F(ProjectsPass, DisabledDomainKeepsItsComponents)
{
    AddProject("site", "[site.test]\r\n", "[site.test]\r\nA = 1\r\n");
    Projects::InitProjects(false);
    ASSERT_EQ(HostModules("site.test"), QStringList{"System"});
    // With the domain disabled, the pass must leave host_modules and envs as they were. The system
    // environment is switched off as well, so that a list built anew could lose its System entry
    // and give itself away.
    Domain("site.test")["project_enabled"].SetVal(false);
    Domain("site.test")["superdefect"].SetVal(true);
    Settings("general")["use_system_environment"].SetVal(false);
    Projects::InitProjects(true);
    EXPECT_EQ(HostModules("site.test"), QStringList{"System"});
    EXPECT_TRUE(Domain("site.test")["envs"].IsSet("A"));
    // The defected mark is still brought up to date for a disabled domain: it follows superdefect,
    // set above.
    EXPECT_EQ(Domain("site.test")["defected"].Val(), Variant(true));
}

TEST_F(ProjectsPass, DemoInstallationIsReadWithoutErrors)
{
    // The demo is copied over the folders of SetUp, whose App already points at this root, so the
    // pass finds the demo's projects there.
    ASSERT_TRUE(Testing::CopyTree(SourceDir() + "/installation", Root));
    // The demo's engines, as the module pass of start-up records them.
    AddModule("php", true, false);
    for (const char *server : {"nginx", "apache", "caddy"})
        AddModule(server, false, true);
    Projects::InitProjects(false);

    EXPECT_FALSE(GeneralLog().contains("ERROR")) << GeneralLog().toStdString();
    EXPECT_FALSE(SchedulerLog().contains("ERROR")) << SchedulerLog().toStdString();
    ASSERT_TRUE(Domains().IsSet("demo.test"));
    EXPECT_EQ(Domain("demo.test")["defected"].Val(), Variant(false));
    EXPECT_EQ(Domain("demo.test")["host_aliases"][0].Val().ToString(), "www.demo.test");
    EXPECT_EQ(Domain("demo.test")["envs"].Count(), 2);
    for (const char *project : {"web-apache.test", "web-caddy.test"})
        EXPECT_EQ(Domains()[project]["defected"].Val(), Variant(false)) << project;
    EXPECT_TRUE((*App)["tasks"].IsSet("demo.test - stamp"));
    EXPECT_EQ((*App)["tasks"]["demo.test - stamp"]["defected"].Val(), Variant(false));
    EXPECT_GT((*App)["menu"]["projects"].Count(), 0);
    const QString batch = QString::fromUtf8(ReadBytes(Projects::ProjectsDataPath()));
    // The line break in front of the colon shows that the label starts a line of its own, as a
    // batch file needs for a jump target, and that the variable follows it directly.
    EXPECT_TRUE(batch.contains("\r\n:demo.test\r\nset \"APP_ENV=development\"\r\n")) << batch.toStdString();
}

} // namespace
