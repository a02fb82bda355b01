// The project search: depth, the marker folder, skipped folders, link loops and new projects made from
// the skeleton.

#include "core/meminifile.h"
#include "projects/projectfile.h"
#include "projects/projectsearch.h"
#include "projects/projectspass.h"
#include "test_projectsfixture.h"

#include <QRegularExpression>

using namespace Tarn;
using namespace ProjectsTest;

namespace {

class Search : public TProjectsFixture
{
protected:
    QString Home() const { return Root + "/home"; }
    void Project(const QString &relative, const QString &domain, const char *marker = ".cvn")
    {
        ASSERT_TRUE(WriteBytes(Home() + "/" + relative + "/" + marker + "/project.ini",
                               ("[" + domain + "]\r\n").toUtf8()));
    }
    QStringList Found(int limit)
    {
        Domains().Clear();
        Settings("general")["projects_search_depth"].SetVal(limit);
        Projects::SearchProjects(Home() + "/", 1);
        QStringList keys;
        for (const Variant &key : Domains().AscKeys())
            keys << key.ToString();
        return keys;
    }
};

TEST_F(Search, DepthLimitCountsTheSearchFolderAsLevelOne)
{
    Project("top", "top.test");
    Project("a/deep", "deep.test");
    Project("a/b/deeper", "deeper.test");
    EXPECT_EQ(Found(1), QStringList());
    EXPECT_EQ(Found(2), QStringList{"top.test"});
    EXPECT_EQ(Found(3), (QStringList{"deep.test", "top.test"}));
    EXPECT_EQ(Found(0), (QStringList{"deep.test", "deeper.test", "top.test"}));
    EXPECT_EQ(Found(-1), (QStringList{"deep.test", "deeper.test", "top.test"}));
}

TEST_F(Search, MarkerSpellingsSkippedFoldersAndNestedProjects)
{
    Project("caps", "caps.test", ".CVN");
    Project("node_modules/dep", "dep.test");
    Project("vendor/lib", "lib.test");
    Project("Node_Modules/other", "other.test");
    Project("outer", "outer.test");
    Project("outer/inner", "inner.test");
    // A marker folder is never searched for further projects.
    Project("outer/.cvn/hidden", "hidden.test");
    ASSERT_TRUE(WriteBytes(Home() + "/tasksonly/.cvn/tasks.ini", "[x.test]\r\nt = * * * * * * on go\r\n"));
    EXPECT_EQ(Found(0), (QStringList{"caps.test", "inner.test", "other.test", "outer.test"}));
    EXPECT_EQ(ReadBytes(Home() + "/tasksonly/.cvn/tasks.ini"), "[x.test]\r\nt = * * * * * * on go\r\n");
    EXPECT_FALSE(GeneralLog().contains("ERROR"));
}

TEST_F(Search, LinkLoopEndsWithoutDepthLimit)
{
    Project("site", "site.test");
    QDir().mkpath(Home() + "/site/sub");
    ASSERT_TRUE(QFile::link(Home(), Home() + "/site/sub/up"));
    ASSERT_TRUE(QFile::link(Home() + "/site", Home() + "/again"));
    EXPECT_EQ(Found(0), QStringList{"site.test"});
    // The project is read once: a second visit would have reported a duplicate host name.
    EXPECT_FALSE(GeneralLog().contains("ERROR"));
}

TEST_F(Search, EmptyMarkerFolderBecomesAProjectFromTheSkeleton)
{
    QDir().mkpath(Home() + "/fresh/.cvn");
    EXPECT_EQ(Found(0), QStringList());
    EXPECT_TRUE(QDir(Home() + "/fresh/.cvn").isEmpty());

    const QString skeleton = Root + "/system/skeleton";
    ASSERT_TRUE(
        WriteBytes(skeleton + "/project.ini", "[skeleton]\r\nweb_root = {base_dir}\r\nssl = off\r\n"));
    ASSERT_TRUE(WriteBytes(skeleton + "/menu.ini", "[Item]\r\ncommand = go\r\n"));
    ASSERT_TRUE(WriteBytes(skeleton + "/tasks.ini", "[skeleton]\r\nt = {project_dir}\r\n"));
    ASSERT_TRUE(WriteBytes(skeleton + "/Nginx/site.conf", "{public_dir}"));
    EXPECT_EQ(Found(0), QStringList{"fresh"});

    const QString cvn = Home() + "/fresh/.cvn";
    QStringList sections;
    TMemIniFile(cvn + "/menu.ini").ReadSections(sections);
    EXPECT_EQ(sections, QStringList{"fresh-0"});
    EXPECT_EQ(TMemIniFile(cvn + "/menu.ini").ReadString("fresh-0", "category", ""), "projects\\fresh");
    TMemIniFile(cvn + "/tasks.ini").ReadSections(sections);
    EXPECT_EQ(sections, QStringList{"fresh-0"});
    // The key clean-up runs on a new project; the placeholders of its copied files stay.
    EXPECT_EQ(TMemIniFile(cvn + "/project.ini").ReadString("fresh", "tls_enabled", ""), "off");
    EXPECT_EQ(TMemIniFile(cvn + "/tasks.ini").ReadString("fresh-0", "t", ""), "{project_dir}");
    EXPECT_EQ(ReadBytes(cvn + "/Nginx/site.conf"), "{public_dir}");
}

// One .cvn folder that links make the marker of two projects is set up for the first and then only
// read again for the second, as if the projects had been set up one after the other.
TEST_F(Search, MarkerSharedThroughALinkIsSetUpOnce)
{
    const QString skeleton = Root + "/system/skeleton";
    ASSERT_TRUE(WriteBytes(skeleton + "/project.ini", "[skeleton]\r\nweb_root = {base_dir}\r\n"));
    ASSERT_TRUE(WriteBytes(skeleton + "/menu.ini", "[Item]\r\ncommand = go\r\n"));
    ASSERT_TRUE(QDir().mkpath(Home() + "/a/.cvn"));
    ASSERT_TRUE(QDir().mkpath(Home() + "/b"));
    ASSERT_TRUE(QFile::link(Home() + "/a/.cvn", Home() + "/b/.cvn"));
    EXPECT_EQ(Found(0), QStringList{"a"});
    QStringList sections;
    TMemIniFile(Home() + "/a/.cvn/menu.ini").ReadSections(sections);
    EXPECT_EQ(sections, QStringList{"a-0"});
    // The second reading finds the first one's host.
    const QString log = GeneralLog();
    EXPECT_TRUE(log.contains("Object: " + Home() + "/b/.cvn/project.ini\r\n") &&
                log.contains("already used by another domain " + Home() + "/a"))
        << log.toStdString();
}

TEST_F(Search, ExistingProjectFilesAreMigratedBeforeReading)
{
    Project("old", "old.test");
    ASSERT_TRUE(WriteBytes(Home() + "/old/.cvn/project.ini", "[old.test]\r\npublic_dir = {base_dir}\r\n"));
    ASSERT_TRUE(WriteBytes(Home() + "/old/.cvn/ENV.INI", "[old.test]\r\nDIR = {project_dir}\r\n"));
    ASSERT_TRUE(WriteBytes(Home() + "/old/.cvn/apache/site.conf", "{PROJECT_URL}"));
    EXPECT_EQ(Found(0), QStringList{"old.test"});
    EXPECT_EQ(TMemIniFile(Home() + "/old/.cvn/project.ini").ReadString("old.test", "web_root", ""),
              "{base_dir}");
    EXPECT_EQ(ReadBytes(Home() + "/old/.cvn/ENV.INI"), "[old.test]\r\nDIR = {project_root}\r\n");
    EXPECT_EQ(ReadBytes(Home() + "/old/.cvn/apache/site.conf"), "{base_url}");
}

TEST_F(Search, ProjectThatCannotBeMigratedIsReportedAndTheSearchGoesOn)
{
    Project("bad", "bad.test");
    ASSERT_TRUE(WriteBytes(Home() + "/bad/.cvn/project.ini", "[bad.test]\r\nweb_root = \xff\xfe\r\n"));
    Project("good", "good.test");
    EXPECT_EQ(Found(0), QStringList{"good.test"});
    const QString log = GeneralLog();
    EXPECT_TRUE(log.contains("ERROR") && log.contains(Home() + "/bad/.cvn/project.ini")) << log.toStdString();
}

// The projects' files are brought up to date side by side, but what that meets is reported, and the
// projects are read, in the order the walk found them.
TEST_F(Search, ProjectsAreReportedAndReadInTheOrderOfTheWalk)
{
    for (const char *bad : {"a/one", "d"}) {
        ASSERT_TRUE(
            WriteBytes(Home() + "/" + bad + "/.cvn/project.ini", "[bad.test]\r\nweb_root = \xff\r\n"));
    }
    Project("b", "dup.test");
    Project("c", "dup.test");
    EXPECT_EQ(Found(0), QStringList{"dup.test"});
    EXPECT_EQ(Domains()["dup.test"]["base_dir"].Val().ToString(), Home() + "/b");
    const QString log = GeneralLog();
    const qsizetype first = log.indexOf(Home() + "/a/one/.cvn/project.ini");
    const qsizetype duplicate = log.indexOf(Home() + "/c/.cvn/project.ini");
    const qsizetype last = log.indexOf(Home() + "/d/.cvn/project.ini");
    EXPECT_TRUE(first >= 0 && first < duplicate && duplicate < last) << log.toStdString();
}

// Domains are read on the pool while the main thread waits, and added in order afterwards: the records,
// their numbering and the reports, each with its texts, are those of reading every project on the main
// thread. Among the cases some that the pool hands back to the main thread (a language placeholder, a
// key that names a module).
TEST_F(Search, DomainsReadAheadAreThoseReadOnTheMainThread)
{
    AddModule("mod.test", false, false);
    // More domains than one thread drafts in a row, one late in the file with the given lines.
    const auto many = [](const QByteArray &prefix, const QByteArray &late) {
        QByteArray ini;
        for (int i = 0; i < 600; ++i)
            ini += "[" + prefix + QByteArray::number(i) + ".test]\r\n" + (i == 520 ? late : "") + "\r\n";
        return ini;
    };
    const std::pair<const char *, QByteArray> projects[] = {
        {"a",
         "[A.test]\r\nserver_aliases = www.a.test bad_alias.test\r\n\r\n[b.test]\r\nweb_root = /nowhere\r\n"},
        {"b", "[c.test]\r\nenvironment = missing-addon\r\nphp_engine = no-such-php\r\n"},
        {"c", "[b.test]\r\n\r\n[d.test]\r\ntls_enabled = on\r\ntls_cert_file = /nowhere/c.crt\r\n"},
        {"d", "[e.test]\r\nweb_root = {base_dir}/{lang_projects_list}\r\n"},
        {"e", "[mod.test]\r\nweb_root = {base_dir}\r\n"},
        {"f", "[127.0.0.1]\r\nterminal_codepage = utf8\r\n"},
        {"g", "[g.test]\r\nbase_url = {lang_site_word}\r\nweb_root = {base_dir}/{base_url}\r\n"},
        {"h", many("h", "server_aliases = bad_alias.test\r\n")},
        {"i", many("i", "web_root = {base_dir}/{lang_projects_list}\r\n")},
    };
    QStringList files;
    for (const auto &[name, ini] : projects)
        files << AddProject(name, ini) + "/.cvn/project.ini";
    // A language text of a project read before the one whose value names it.
    ASSERT_TRUE(WriteBytes(Root + "/home/a/.cvn/lang/English.ini", "[main]\r\nsite_word = hello\r\n"));
    const auto readBack = [this] {
        static const QRegularExpression stamp("^\\[[^\\]]*\\] ", QRegularExpression::MultilineOption);
        const QString text = Domains().ToJSON() + QString(GeneralLog()).remove(stamp);
        Domains().Clear();
        (*App)["d_errors"].Clear();
        (*App)["lang"].Remove("site_word");
        Log::Logger.Open(Root + "/logs/general.log", Platform::LockedOpenMode::Empty);
        return text;
    };

    EXPECT_EQ(Found(0).size(), 1208);
    const QString ahead = readBack();
    for (const QString &file : files)
        Projects::InitProject(file);
    const QString onMain = readBack();
    EXPECT_EQ(ahead.toStdString(), onMain.toStdString());
    EXPECT_TRUE(ahead.contains(Root + "/home/g/hello")) << ahead.toStdString();
    for (const char *report : {"server_aliases", "missing-addon", "no-such-php", "already used",
                               "tls_cert_file", "terminal_codepage"})
        EXPECT_TRUE(ahead.contains(report)) << report << "\n" << ahead.toStdString();
}

// Start-up begins the search before it reads the modules: the file work runs at once, the domains are
// read with App as it stands when the search is finished.
TEST_F(Search, ABegunSearchReadsTheDomainsWithWhatWasReadMeanwhile)
{
    const QString ini =
        AddProject("site", "[site.test]\r\nssl = off\r\nphp_engine = late-php\r\n") + "/.cvn/project.ini";
    Settings("general")["projects_search_depth"].SetVal(0);
    Projects::TProjectSearch search(Home() + "/", 1);
    // The project's file work has ended once its legacy key is renamed.
    for (int i = 0; i < 3000 && !ReadBytes(ini).contains("tls_enabled"); ++i)
        usleep(10000);
    ASSERT_TRUE(ReadBytes(ini).contains("tls_enabled"));
    AddModule("late-php", true, false);
    search.Finish();
    EXPECT_TRUE(Domains().IsSet("site.test"));
    EXPECT_FALSE(GeneralLog().contains("late-php")) << GeneralLog().toStdString();
}

TEST_F(Search, TheStartUpPassSearchesAnewWhereTheFoldersNowExpandOtherwise)
{
    AddProject("site", "[site.test]\r\n");
    TAssoc &folders = Settings("general")["projects_search_path"];
    folders.Clear();
    folders.Add(Root + "/elsewhere");
    std::unique_ptr<Projects::TProjectSearch> begun = Projects::BeginProjectsSearch();
    ASSERT_TRUE(begun);
    folders.Clear();
    folders.Add(Home());
    Projects::InitProjects(false, std::move(begun));
    EXPECT_TRUE(Domains().IsSet("site.test"));
}

} // namespace
