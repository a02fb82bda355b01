// The console files of data/cli against golden copies, byte for byte: the command-line tool reads
// them line by line. The golden files write the fixture's root folder as @ROOT@; running the test
// with CORVANE_UPDATE_GOLDEN=1 rewrites them from the current output.

#include "projects/clifiles.h"
#include "projects/projectspass.h"
#include "test_projectsfixture.h"

#include <QDirIterator>
#include <QFile>
#include <atomic>
#include <cctype>
#include <map>
#include <thread>
#include <unistd.h>

using namespace Tarn;
using namespace ProjectsTest;

namespace {

// A project folder with the texts of its two ini files. A null envIni means that the project has
// no env.ini settings.
struct TProjectFiles
{
    const char *name;
    const char *projectIni;
    const char *envIni;
};

// One set of projects run through a pass; the name is also the folder that holds the expected
// files.
struct TGoldenCase
{
    const char *name;
    std::vector<TProjectFiles> projects;
    bool systemEnvironment = true;
};

QString GoldenDir(const char *name)
{
    return SourceDir() + "/tests/projects/data/clifiles/" + name;
}

// Maps bare file names to contents. Subfolders are not entered, and hidden files are included so
// that a leftover dot file would show as a difference.
std::map<QString, QByteArray> FilesIn(const QString &folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        files[it.fileName()] = ReadBytes(it.filePath());
    }
    return files;
}

// Runs project passes in the fixture's own root and reads back the console files they leave in
// data/cli.
class ConsoleFiles : public TProjectsFixture
{
protected:
    std::map<QString, QByteArray> Output()
    {
        // The root folder differs from run to run, so it is replaced by a fixed mark before
        // comparing. The loop binds to the map's own values, which makes the replacement take
        // effect in the returned map.
        std::map<QString, QByteArray> files = FilesIn(Root + "/data/cli");
        for (auto &[name, bytes] : files)
            bytes.replace(Root.toUtf8(), "@ROOT@");
        return files;
    }
};

const std::vector<TGoldenCase> GoldenCases = {
    {"none_listed", {{"off", "[off.test]\r\nproject_enabled = off\r\n", nullptr}}},
    {"idn",
     {{"idn", "[XN--E1AFMKFD.test]\r\n", nullptr},
      {"alpha", "[alpha.test]\r\napp_start_command = run {host} --root {web_root}\r\n", nullptr}}},
    {"shared_root", {{"pair", "[b.test]\r\n\r\n[a.test]\r\n", nullptr}}},
    {"shared_root_primary", {{"pair", "[b.test]\r\nprimary_domain = on\r\n\r\n[a.test]\r\n", nullptr}}},
    {"env_path",
     {{"site", "[Site.test]\r\nweb_root = {base_dir}/public/\r\nenvironment =\r\n",
       "[site.TEST]\r\nPath = /opt/a\r\nPATH = /opt/b\r\nEmpty =\r\nquote = a\"b\r\nlower = x y\r\n"}}},
    {"defected",
     {{"broken", "[broken.test]\r\nhttp_engine = Missing-1.0\r\napp_start_command = go\r\n", nullptr},
      {"good", "[good.test]\r\n", nullptr}}},
    {"no_components",
     {{"two",
       "[one.test]\r\nenvironment =\r\napp_start_command = first {host}\r\n\r\n"
       "[two.test]\r\nenvironment =\r\napp_start_command = second {host}\r\n",
       nullptr}},
     false},
};

TEST_F(ConsoleFiles, GoldenCases)
{
    for (const TGoldenCase &golden : GoldenCases) {
        SCOPED_TRACE(golden.name);
        // All cases share one root, so the projects and output of the case before are removed
        // first; otherwise they would appear in this one's files.
        QDir(Root + "/home").removeRecursively();
        QDir(Root + "/data/cli").removeRecursively();
        QDir().mkpath(Root + "/data/cli");
        for (const TProjectFiles &project : golden.projects) {
            const QString folder = AddProject(project.name, project.projectIni,
                                              project.envIni ? QByteArray(project.envIni) : QByteArray());
            QDir().mkpath(folder + "/public");
            if (project.envIni)
                QDir().mkpath(folder + "/.cvn/bin");
        }
        Settings("general")["use_system_environment"].SetVal(golden.systemEnvironment);
        // A start file of an earlier pass stays when its domain is no longer listed.
        ASSERT_TRUE(WriteBytes(Root + "/data/cli/start_broken.test.bat", "stale\r\n"));

        Projects::InitProjects(false);

        const auto output = Output();
        const QString expectedDir = GoldenDir(golden.name);
        // In update mode the old folder is removed whole, so files no longer produced do not
        // linger. The comparison below still runs, against what was just written.
        if (qEnvironmentVariableIsSet("CORVANE_UPDATE_GOLDEN")) {
            QDir(expectedDir).removeRecursively();
            for (const auto &[name, bytes] : output)
                ASSERT_TRUE(WriteBytes(expectedDir + "/" + name, bytes));
        }
        const auto expected = FilesIn(expectedDir);
        // Without this a missing or empty golden folder would pass whenever the output is empty
        // too.
        ASSERT_FALSE(expected.empty());
        // The equal count together with the lookup of each expected name rules out extra files as
        // well as missing ones.
        EXPECT_EQ(output.size(), expected.size());
        for (const auto &[name, bytes] : expected) {
            // Has to come before at(), which throws for a name that is not in the map.
            ASSERT_TRUE(output.count(name)) << name.toStdString();
            EXPECT_EQ(output.at(name).toStdString(), bytes.toStdString()) << name.toStdString();
        }
    }
}

TEST_F(ConsoleFiles, NoDomainLeavesNoProjectsFile)
{
    // Both the finished file and its temporary sibling are planted, since a pass without domains
    // has to clear away either one.
    ASSERT_TRUE(WriteBytes(Projects::ProjectsDataPath(), "old\r\n"));
    ASSERT_TRUE(WriteBytes(Projects::ProjectsDataPath() + ".tmp", "old\r\n"));
    Projects::InitProjects(false);
    EXPECT_TRUE(FilesIn(Root + "/data/cli").empty());
}

TEST_F(ConsoleFiles, UnsafeVariableIsSkippedWithItsReport)
{
    AddProject("site", "[site.test]\r\n", "[site.test]\r\nquote = a\"b\r\nplain = ok\r\n");
    Projects::InitProjects(false);
    // The keys are stored in upper case: "plain" becomes PLAIN. The value with the quote is left
    // out of the record, not only out of the written file.
    EXPECT_EQ(Domain("site.test")["envs"].Keys(), AssocArrays::TAssocKeys({"PLAIN"}));
    const QString log = GeneralLog();
    EXPECT_TRUE(log.contains("ERROR")) << log.toStdString();
    EXPECT_TRUE(log.contains("QUOTE: ")) << log.toStdString();
    EXPECT_FALSE(QString::fromUtf8(ReadBytes(Projects::ProjectsDataPath())).contains("QUOTE"));
}

TEST_F(ConsoleFiles, FailedStartFileEndsThePassWithoutProjectsFile)
{
    // The start command is what makes the pass write a start file for this domain, and so run into
    // the folder planted in its place.
    AddProject("site", "[site.test]\r\napp_start_command = go\r\n");
    // A folder in the start file's place cannot be deleted as a file.
    QDir().mkpath(Root + "/data/cli/start_site.test.bat/inside");
    Projects::InitProjects(false);
    EXPECT_FALSE(QFileInfo::exists(Projects::ProjectsDataPath()));
    EXPECT_TRUE(GeneralLog().contains("start_site.test.bat"));
}

// A console that takes on the project while a pass rewrites the start file finds the old command or
// the new one, never none.
TEST_F(ConsoleFiles, AStartFileIsNeverMissingWhileAPassRewritesIt)
{
    AddProject("site", "[site.test]\r\napp_start_command = go\r\n");
    Projects::InitProjects(false);
    // Encoded once before the thread starts, so the loop only reads a constant buffer.
    const QByteArray start = QFile::encodeName(Root + "/data/cli/start_site.test.bat");
    // The file must exist before the watching begins, or the time before its first creation would
    // count as missing.
    ASSERT_EQ(::access(start.constData(), F_OK), 0) << GeneralLog().toStdString();
    std::atomic<bool> passing = true;
    std::atomic<int> missing = 0;
    std::thread console([&] {
        while (passing)
            if (::access(start.constData(), F_OK) != 0)
                ++missing;
    });
    // Many passes give the tight polling loop a fair chance to land inside a gap, should replacing
    // the file leave one.
    for (int pass = 0; pass < 100; ++pass)
        Projects::InitProjects(true);
    // The thread ends only when this flag drops, and it is joined before the count is read and
    // before its captured locals go away.
    passing = false;
    console.join();
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(ReadBytes(QString::fromLocal8Bit(start)), "@echo off\r\ngo\r\n");
}

// The sections are made side by side, but written in order: an env.ini that cannot be read ends the
// writing there, with the reports of the domains before it and none of those after it, whose variables
// stay as the pass found them.
TEST_F(ConsoleFiles, UnreadableEnvFileEndsTheWritingInTheDomainsOrder)
{
    // This local constant does not get in the way of the Projects:: calls below: a name before ::
    // is looked up among namespaces, types and templates only.
    constexpr int Projects = 20; // more folders than are made on the spot
    // %1 stands twice and the first arg() fills both places, so for n = 3 this gives section
    // p3.test with A = 3; the second arg() appends the extra line.
    const auto env = [](int n, const char *more = "") {
        return QStringLiteral("[p%1.test]\r\nA = %1\r\n%2").arg(n).arg(more).toUtf8();
    };
    for (int n = 0; n < Projects; ++n) {
        // One rejected value on each side of domain 10, whose file is made unreadable below:
        // domain 5 must still be reported, domain 15 must not.
        const char *unsafe = n == 5 ? "EARLY = a\"b\r\n" : n == 15 ? "LATE = a\"b\r\n" : "";
        AddProject(QStringLiteral("p%1").arg(n), QStringLiteral("[p%1.test]\r\n").arg(n).toUtf8(),
                   env(n, unsafe));
    }
    Projects::InitProjects(false);
    ASSERT_TRUE(QFileInfo::exists(Projects::ProjectsDataPath())) << GeneralLog().toStdString();
    // The byte 0xFF occurs in no valid UTF-8 text, so the file exists but cannot be decoded.
    ASSERT_TRUE(WriteBytes(Root + "/home/p10/.cvn/env.ini", "[p10.test]\r\nA = \xff\r\n"));
    // The first pass already reported both unsafe values. Starting the log empty leaves only the
    // second pass's reports to look at.
    Log::Logger.Open(Root + "/logs/general.log", Platform::LockedOpenMode::Empty);

    Projects::InitProjects(true);
    EXPECT_FALSE(QFileInfo::exists(Projects::ProjectsDataPath()));
    // Domains 0 to 9 keep one variable, A. This includes domain 5, whose second value is rejected.
    // From 10 on nothing is set.
    for (int n = 0; n < Projects; ++n)
        EXPECT_EQ(Domain(QStringLiteral("p%1.test").arg(n))["envs"].Count(), n < 10 ? 1 : 0) << n;
    const QString log = GeneralLog();
    const qsizetype early = log.indexOf("EARLY: ");
    const qsizetype unreadable = log.indexOf(Root + "/home/p10/.cvn/env.ini");
    EXPECT_TRUE(early >= 0 && early < unreadable) << log.toStdString();
    EXPECT_FALSE(log.contains("LATE")) << log.toStdString();
}

TEST_F(ConsoleFiles, ManyDomainsArePickedAndListedInTheirNaturalOrder)
{
    // More domains than one thread reads in a row, written against their order, one of them off.
    constexpr int Count = 9000;
    QByteArray ini;
    // Counting down makes the reading order the reverse of the expected one. A plain text sort
    // would fail as well, since it puts d10 before d2.
    for (int n = Count; n >= 1; --n)
        ini += QStringLiteral("[d%1.test]\r\n%2\r\n")
                   .arg(n)
                   .arg(n == 300 ? "project_enabled = off\r\n" : "")
                   .toUtf8();
    AddProject("many", ini);
    Projects::InitProjects(false);

    const QList<QByteArray> lines = ReadBytes(Projects::ProjectsDataPath()).split('\n');
    QList<QByteArray> selectors, menu, sections;
    // Sorts the lines into three kinds by how they begin. A menu line needs a digit right after
    // "echo ", which keeps other echo lines out.
    for (const QByteArray &line : lines) {
        if (line.startsWith("if \"%2\"==\""))
            selectors << line;
        else if (line.startsWith("echo ") && line.size() > 5 && std::isdigit(line[5]))
            menu << line;
        else if (line.startsWith(":d"))
            sections << line;
    }
    QList<QByteArray> expectedSelectors, expectedMenu, expectedSections;
    int number = 0;
    for (int n = 1; n <= Count; ++n) {
        // The disabled domain uses up no number: d299 is shown as 299, d301 as 300 and d9000 as
        // 8999.
        if (n == 300)
            continue;
        const QByteArray host = QStringLiteral("d%1.test").arg(n).toUtf8();
        const QByteArray shown = QByteArray::number(++number);
        // The file was split at the line feed only, so each line still ends with its carriage
        // return.
        expectedSelectors << "if \"%2\"==\"" + shown + "\" goto " + host + "\r";
        expectedMenu << "echo " + shown + ". " + host + "\r";
        expectedSections << ":" + host + "\r";
    }
    EXPECT_EQ(selectors, expectedSelectors);
    EXPECT_EQ(menu, expectedMenu);
    EXPECT_EQ(sections, expectedSections);
}

TEST_F(ConsoleFiles, ProjectsFileIsTheOwnersAlone)
{
    AddProject("site", "[site.test]\r\n");
    Projects::InitProjects(false);
    // Only the read bits of group and others are picked out, and both must be clear.
    EXPECT_EQ(QFileInfo(Projects::ProjectsDataPath()).permissions() &
                  (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
}

} // namespace
