// The task file reader: which plans the scheduler can run, the records it makes and its reports.

#include "projects/projectfile.h"
#include "projects/tasksfile.h"
#include "test_projectsfixture.h"

using namespace Tarn;
using namespace ProjectsTest;

namespace {

// A plan needs five fields of numbers, ranges, lists and steps. A step must not be zero, however
// it is written (0 or 00), and needs a star or a range before it, so 5/2 fails while 10-20/5
// passes. Day names and empty list items fail. The plan with two spaces in a row does have five
// parts when split at single spaces, but the second of them is empty.
TEST(TaskPlan, OnlyFormsTheSchedulerCanRunPass)
{
    const std::pair<const char *, bool> cases[] = {
        {"* * * * *", true},         {"0 3 * * 1-5", true},  {"*/15 0-6/2 1,15 * *", true},
        {"5,10-20/5 * * * *", true}, {"*/0 * * * *", false}, {"1-5/00 * * * *", false},
        {"1,,2 * * * *", false},     {"5/2 * * * *", false}, {"* * * * Mon", false},
        {"*  * * *", false},         {"- * * * *", false},   {"*/ * * * *", false},
    };
    for (const auto &[plan, valid] : cases)
        EXPECT_EQ(Projects::IsSchedulablePlan(plan), valid) << plan;
}

class TasksFile : public TProjectsFixture
{
protected:
    // The base SetUp has to run first, because AddProject needs Root. The domains are then read
    // from project.ini, since the sections of a task file are matched against the domains in App.
    void SetUp() override
    {
        TProjectsFixture::SetUp();
        Folder = AddProject("site",
                            QString::fromUtf8("[site.test]\r\n\r\n[off.test]\r\nproject_enabled = off\r\n\r\n"
                                              "[XN--E1AFMKFD.test]\r\n")
                                .toUtf8());
        Projects::InitProject(Folder + "/.cvn/project.ini");
        (*App)["tasks"].Clear();
    }
    // Replaces the file at each call but leaves the records in App, so a test that reads twice
    // sees what both readings made.
    void Read(const QByteArray &text)
    {
        ASSERT_TRUE(WriteBytes(Folder + "/.cvn/tasks.ini", text));
        Projects::ReadTasksFile(Folder + "/.cvn/tasks.ini");
    }
    TAssoc &Task(const QString &key) { return (*App)["tasks"][key]; }
    QString Folder;
};

TEST_F(TasksFile, RecordsOfAValidFile)
{
    qputenv("CORVANE_TASK_TEST", "env-value");
    // A line holds five plan fields, the greatest number of runs, the switch and then the command,
    // which keeps its own spaces. A star or a text such as x in the sixth place gives 0 runs, and
    // a star as the switch counts as on.
    Read(QString::fromUtf8("[site.test]\r\n"
                           "backup = 0 3 * * * 7 on  run {base_url} %CORVANE_TASK_TEST% \r\n"
                           "always = * * * * * * * go\r\n"
                           "backup = 1 1 1 1 1 1 on second\r\n"
                           "\r\n[off.test]\r\nx = * * * * * * on go\r\n"
                           "\r\n[missing.test]\r\nx = * * * * * * on go\r\n"
                           "\r\n[xn--e1afmkfd.TEST]\r\nidn = * * * * * x off go\r\n")
             .toUtf8());
    TAssoc &backup = Task("site.test - backup");
    EXPECT_EQ(backup["tag"].Val().ToInt(), 0);
    // The first line named backup wins; the second, with the plan 1 1 1 1 1, neither replaces it
    // nor adds a record.
    EXPECT_EQ(backup["task_plan"].Val().ToString(), "0 3 * * *");
    EXPECT_EQ(backup["max_runs"].Val().ToInt(), 7);
    EXPECT_EQ(backup["enabled"].Val(), Variant(true));
    EXPECT_EQ(backup["defected"].Val(), Variant(false));
    // Placeholders of the domain and environment variables are both filled in, and the spaces
    // around the command are gone.
    EXPECT_EQ(backup["start_command"].Val().ToString(), "run http://site.test:8080 env-value");
    EXPECT_EQ(backup["start_directory"].Val().ToString(), Folder);
    EXPECT_EQ(backup["project"].Val().ToString(), "site.test");
    // A new record starts with all 64 bits of the handle set, not with 0.
    EXPECT_EQ(backup["handle"].Val().ToUInt64(), ~quint64(0));

    TAssoc &always = Task("site.test - always");
    EXPECT_EQ(always["max_runs"].Val().ToInt(), 0);
    EXPECT_EQ(always["enabled"].Val(), Variant(true));
    // The section is written in Punycode and in another case than in project.ini, yet the key
    // carries the decoded name of the domain.
    const QString idn = QString::fromUtf8("пример.test - idn");
    ASSERT_TRUE((*App)["tasks"].IsSet(idn));
    EXPECT_EQ(Task(idn)["max_runs"].Val().ToInt(), 0);
    EXPECT_EQ(Task(idn)["enabled"].Val(), Variant(false));
    // Just the three tasks checked above: the disabled domain and the unknown one add none, and
    // neither counts as an error.
    EXPECT_EQ((*App)["tasks"].Count(), 3);
    EXPECT_FALSE(SchedulerLog().contains("ERROR")) << SchedulerLog().toStdString();
}

TEST_F(TasksFile, InvalidLinesAreReportedAndDefected)
{
    // In the last line the second space makes an empty field, so the five plan fields become a
    // star, nothing and three stars, which the plan check refuses. In blank the command is a
    // placeholder with no value here, which leaves nothing to start.
    Read("[site.test]\r\n"
         "yes = * * * * * 0 yes go\r\n"
         "zero = */0 * * * * 0 on go\r\n"
         "short = * * * * * 0 on\r\n"
         "blank = * * * * * 0 on {php_engine}\r\n"
         "double = *  * * * * 0 on go\r\n");
    // The word yes does switch the task on, but the record is defected all the same.
    EXPECT_EQ(Task("site.test - yes")["enabled"].Val(), Variant(true));
    EXPECT_EQ(Task("site.test - yes")["defected"].Val(), Variant(true));
    EXPECT_EQ(Task("site.test - zero")["defected"].Val(), Variant(true));
    // A line that ends before the command leaves no record, whereas the other four leave a
    // defected one.
    EXPECT_FALSE((*App)["tasks"].IsSet("site.test - short"));
    EXPECT_EQ(Task("site.test - blank")["defected"].Val(), Variant(true));
    EXPECT_EQ(Task("site.test - double")["defected"].Val(), Variant(true));
    const QString log = SchedulerLog();
    EXPECT_EQ(log.count("Invalid task plan"), 3) << log.toStdString();
    EXPECT_EQ(log.count("The task could not be read"), 2) << log.toStdString();
}

TEST_F(TasksFile, UnreadableFileIsReportedAndSchedulerSwitchOffReadsNothing)
{
    // The bytes ff and fe cannot occur in UTF-8, so the file as a whole is refused, not just this
    // line.
    Read("[site.test]\r\nbad = \xff\xfe\r\n");
    EXPECT_TRUE(SchedulerLog().contains("The task file could not be read"));
    Settings("general")["task_scheduler"].SetVal(false);
    Read("[site.test]\r\nok = * * * * * 0 on go\r\n");
    // Zero covers both readings: the refused file left no record, and the valid line was not read
    // with the scheduler off.
    EXPECT_EQ((*App)["tasks"].Count(), 0);
}

} // namespace
