/*
 * Runs Process_Start on real shell commands and scripts in a temporary folder and judges it by
 * what the children leave behind. The children write their pid, arguments, environment or signal
 * state to files there, which the tests read back; an empty result from Process_Start means that
 * the start succeeded. Children that must outlive a check loop until the test creates a file named
 * go, so no test depends on guessing how long a child runs. Tests about language texts or task
 * handles build their own App, since the fixture starts without one.
 */
#include "appscope.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "platform/process.h"
#include "platform/syserror.h"
#include "runtime/processstart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

using namespace Tarn;

namespace {

class ProcessStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // folder that does not exist.
        ASSERT_TRUE(dir.isValid());
        app.emplace(QString(), Testing::TAppScope::Tree::None);
    }
    void TearDown() override { app.reset(); }

    // No App unless a test builds the tree it is about.
    std::optional<Testing::TAppScope> app;

    QString Path(const QString &name) const { return dir.filePath(name); }

    QString Read(const QString &name) const
    {
        QFile file(Path(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool WaitForFile(const QString &name) const
    {
        // The shell creates the target of a redirection before echo writes to it, so existence
        // alone could let a test read an empty pid.
        return QTest::qWaitFor([&] { return QFile::exists(Path(name)) && !Read(name).isEmpty(); }, 10000);
    }

    void WriteScript(const QString &path, const QByteArray &body) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        // Closing flushes the script and comes before any start: Linux refuses to execute a file
        // that is still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Runs a shell line in the test folder, waited for; returns Process_Start's result.
    QString Shell(const QString &script, const QString &Env = {})
    {
        // The script is placed between double quotes, so it must not hold bare double quotes
        // itself; the callers use single quotes. No outer shell is involved, so $$ is expanded by
        // the sh started here.
        return Process_Start(
            {.Cmd = "sh -c \"" + script + "\"", .Folder = dir.path(), .Env = Env, .Wait = true});
    }

    // An environment block: each entry ended by a NUL character, the block by one more.
    static QString Block(const QStringList &entries)
    {
        // Block({"A=1"}) gives A=1 followed by two NULs, one for the entry and one for the block.
        QString block;
        for (const QString &entry : entries) {
            block += entry + QChar(u'\0');
        }
        return block + QChar(u'\0');
    }

    // A child that has ended but has not been reaped keeps its /proc entry, so this holds only
    // after someone has waited for it. The tests use it to tell reaping from mere ending.
    static bool Gone(qint64 pid) { return !QFile::exists(QString("/proc/%1").arg(pid)); }

    QTemporaryDir dir;
};

TEST_F(ProcessStart, RefusesInTheOrderOfItsChecksWithTheirTexts)
{
    struct Case
    {
        std::int64_t state;
        QString cmd;
        QString folder;
        QString text;
    };
    const QString made = "touch made";
    // Rows break several conditions at once to pin the order: a requested exit wins over the
    // missing command and folder, and the missing command wins over the missing folder. The last
    // row names an existing file, which does not count as a folder, and shows that a requested
    // restart does not refuse by itself.
    const Case cases[] = {
        {ExitRequested, "", "", "Command processing stopped (the program is terminating)"},
        {ExitRequested, made, "/", "Command processing stopped (the program is terminating)"},
        {Running, "", "", "Launch command not set"},
        {Running, made, "", "Start directory not set"},
        {Running, made, "/no/such/folder", "Start directory not found"},
        {RestartRequested, made, "/etc/hostname", "Start directory not found"},
    };
    for (const Case &c : cases) {
        RunState = c.state;
        EXPECT_EQ(Process_Start({.Cmd = c.cmd, .Folder = c.folder, .Wait = true}), c.text)
            << c.cmd.toStdString();
    }
    // The row with folder / would have left this file had its command run in spite of the refusal.
    EXPECT_FALSE(QFile::exists("/made"));
}

TEST_F(ProcessStart, RefusalTextsComeFromTheLanguageTableAlsoOnPoolThreads)
{
    // The tree is put in place by hand; the scope's destructor frees it in TearDown.
    App = std::make_unique<TAssoc>(true);
    (*App).Add("lang").Add("err_mod_start_dir_not_found", "Startordner fehlt");
    EXPECT_EQ(Process_Start({.Cmd = "true", .Folder = "/no/such", .Wait = true}), "Startordner fehlt");

    std::atomic<bool> finished = false;
    QString fromPool;
    QThreadPool::globalInstance()->start([&] {
        fromPool = Process_Start({.Cmd = "true", .Folder = "/no/such", .Wait = true});
        // Set after fromPool is written, so once the waiting thread sees true it can read the
        // string without a race.
        finished = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 10000));
    EXPECT_EQ(fromPool, "Startordner fehlt");
}

TEST_F(ProcessStart, StartsDuringARestartButNotOnceAnExitWasRequested)
{
    RunState = RestartRequested;
    EXPECT_EQ(Shell("echo restart > restart.txt"), "");
    EXPECT_EQ(Read("restart.txt"), "restart\n");
}

TEST_F(ProcessStart, BuildsTheCommandLineFromCmdAndParam)
{
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
    struct Case
    {
        QString cmd, param, line;
    };
    // An empty param leaves cmd as the whole command line, unquoted. With a param, cmd is taken as
    // the program and is quoted when it holds a blank. The date mark is replaced in both, whatever
    // its case, while the one written with a blank instead of the underscore stays as it is.
    const Case cases[] = {
        {"sh -c \"x y\"", "", "sh -c \"x y\""},
        {"/opt/my tools/run", "-a \"b c\"", "\"/opt/my tools/run\" -a \"b c\""},
        {"log_{date_time}.txt {DATE_TIME}", "", "log_2026_03_04_05_06_07.txt 2026_03_04_05_06_07"},
        {"/bin/{Date_Time}", "--at={dAtE_tImE}", "\"/bin/2026_03_04_05_06_07\" --at=2026_03_04_05_06_07"},
        {"{date time}", "", "{date time}"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ProcessCommandLine(c.cmd, c.param, at), c.line);
    }
}

TEST_F(ProcessStart, QuotesAProgramWithBlanksAndPassesItsParameters)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("my tools"));
    // One bracketed line for each argument makes wrong splitting visible.
    WriteScript(Path("my tools/show args"), "for a in \"$@\"; do echo \"[$a]\"; done > args.txt\n");
    // The param must arrive as three arguments: the quotes around a b group it and vanish, the
    // escaped quote stays as a character, and the double blank before the date mark adds no empty
    // argument.
    EXPECT_EQ(Process_Start({.Cmd = Path("my tools/show args"),
                             .Folder = dir.path(),
                             .Param = R"("a b" c\"d  {DATE_time})",
                             .Wait = true}),
              "");
    const QStringList lines = Read("args.txt").split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "[a b]");
    EXPECT_EQ(lines[1], "[c\"d]");
    EXPECT_TRUE(QRegularExpression(R"(^\[\d{4}_\d\d_\d\d_\d\d_\d\d_\d\d\]$)").match(lines[2]).hasMatch())
        << lines[2].toStdString();
}

TEST_F(ProcessStart, EnvironmentBlockIsTheChildsWholeEnvironmentAndItsPathFindsTheProgram)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("bin"));
    // The full path to env is needed because the child's PATH will hold nothing but the bin
    // folder.
    WriteScript(Path("bin/probe"), "/usr/bin/env > env.txt\n");
    // A marker in the test's own environment: it must be absent from a child given a block and
    // present in one started without.
    qputenv("CORVANE_PARENT_ONLY", "1");

    EXPECT_EQ(Process_Start({.Cmd = "probe",
                             .Folder = dir.path(),
                             .Env = Block({"PATH=" + Path("bin"), "CORVANE_CHILD=yes ok"}),
                             .Wait = true}),
              "");
    const QString given = Read("env.txt");
    EXPECT_TRUE(given.contains("CORVANE_CHILD=yes ok\n"));
    EXPECT_TRUE(given.contains("PATH=" + Path("bin") + "\n"));
    EXPECT_FALSE(given.contains("CORVANE_PARENT_ONLY"));

    // the program's own PATH does not count for a child that gets an environment of its own
    EXPECT_EQ(Process_Start(
                  {.Cmd = "env", .Folder = dir.path(), .Env = Block({"PATH=" + Path("bin")}), .Wait = true}),
              Platform::SystemErrorMessage(ENOENT));

    // No Env this time, so the child inherits the environment of the test program.
    EXPECT_EQ(Shell("/usr/bin/env > inherited.txt"), "");
    EXPECT_TRUE(Read("inherited.txt").contains("CORVANE_PARENT_ONLY=1\n"));
    qunsetenv("CORVANE_PARENT_ONLY");
}

TEST_F(ProcessStart, RunsInItsFolderWithOrWithoutATrailingSlash)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("work"));
    // pwd -P prints the path with links resolved, hence the comparison with canonicalPath.
    WriteScript(Path("work/here.sh"), "pwd -P > where.txt\n");
    for (const QString &folder : {Path("work"), Path("work") + "/"}) {
        // Without this the second round could pass on the file left by the first.
        QFile::remove(Path("work/where.txt"));
        EXPECT_EQ(Process_Start({.Cmd = "./here.sh", .Folder = folder, .Wait = true}), "");
        EXPECT_EQ(Read("work/where.txt").trimmed(), QDir(Path("work")).canonicalPath());
    }
}

TEST_F(ProcessStart, ReportsTheSystemsReasonWhenTheProgramCannotRun)
{
    WriteScript(Path("not-executable"), "");
    // The file exists but has no execute bit for anyone, which gives EACCES instead of the ENOENT
    // of a missing program.
    QFile::setPermissions(Path("not-executable"), QFile::ReadOwner);
    EXPECT_EQ(Process_Start({.Cmd = "corvane-no-such-program", .Folder = dir.path(), .Wait = true}),
              Platform::SystemErrorMessage(ENOENT));
    EXPECT_EQ(Process_Start({.Cmd = "./not-executable", .Folder = dir.path(), .Wait = true}),
              Platform::SystemErrorMessage(EACCES));
}

TEST_F(ProcessStart, ChildLeadsItsOwnSessionWithoutTerminal)
{
    EXPECT_EQ(Shell("cat /proc/$$/stat > stat.txt"), "");
    const QString stat = Read("stat.txt");
    // The name in parentheses may itself hold blanks or parentheses, so splitting starts behind
    // the last one. For "7 (sh) S 1 7 7 0" the list is S, 1, 7, 7, 0: indexes 2 to 4 are the
    // process group, the session and the terminal.
    const QStringList afterName = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    ASSERT_GE(afterName.size(), 5) << stat.toStdString();
    const QString pid = stat.section(' ', 0, 0);
    EXPECT_EQ(afterName[2], pid) << "process group";
    EXPECT_EQ(afterName[3], pid) << "session";
    EXPECT_EQ(afterName[4], "0") << "controlling terminal";
}

TEST_F(ProcessStart, ChildStartsWithDefaultSignalsNoneBlockedAndNoDescriptorOfTheProgram)
{
    // Opened without O_CLOEXEC, so the descriptor would pass into the child unless the start
    // itself keeps it out.
    const int leaked = ::open(Path("secret.txt").toLocal8Bit().constData(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(leaked, 0);
    struct sigaction ignore
    {
    };
    struct sigaction previous
    {
    };
    ignore.sa_handler = SIG_IGN;
    // Ignored signals and the blocked mask both survive exec. Setting one of each here means the
    // child shows zeros only if the start resets them.
    sigaction(SIGINT, &ignore, &previous);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);

    // exec replaces the shell, so /proc/self describes the very process that was started, not a
    // child of the shell.
    EXPECT_EQ(Shell("exec grep -E 'Sig(Ign|Blk)' /proc/self/status > signals.txt"), "");
    EXPECT_EQ(Shell("exec ls -l /proc/self/fd/ > fds.txt"), "");

    // Mask and handler are put back before the results are judged, since they would otherwise
    // carry over to later tests in this process.
    pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
    sigaction(SIGINT, &previous, nullptr);
    ::close(leaked);

    // Bit n - 1 stands for signal n; glibc's spawn would leave its own two, 32 and 33, ignored.
    EXPECT_EQ(Read("signals.txt").toStdString(), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
    const QString fds = Read("fds.txt");
    EXPECT_FALSE(fds.isEmpty());
    EXPECT_FALSE(fds.contains("secret.txt")) << fds.toStdString();
}

TEST_F(ProcessStart, WaitsOnlyWhenAskedAndReapsEitherWay)
{
    // The delay comes before the write, so a call that returned without waiting would find no
    // file.
    EXPECT_EQ(Shell("sleep 0.2; echo $$ > waited.txt"), "");
    ASSERT_FALSE(Read("waited.txt").isEmpty());
    EXPECT_TRUE(Gone(Read("waited.txt").toLongLong())) << "a waited child is reaped before the call returns";

    // Wait is left out: the call returns while the child keeps looping until go exists.
    EXPECT_EQ(Process_Start({.Cmd = "sh -c \"echo $$ > pid.txt; while [ ! -e go ]; do sleep 0.02; done\"",
                             .Folder = dir.path()}),
              "");
    ASSERT_TRUE(WaitForFile("pid.txt"));
    const qint64 pid = Read("pid.txt").toLongLong();
    EXPECT_FALSE(Gone(pid));
    // Opening for writing creates the file, and the temporary object closes it at once; this is
    // what lets the child end.
    QFile(Path("go")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Gone(pid); }, 10000))
        << "a child nobody waits for stays a zombie";
}

TEST_F(ProcessStart, TaskHandleShowsTheWaitedChildWhileItRuns)
{
    App = std::make_unique<TAssoc>(true);
    App->Add("tasks").Add("site - backup").Add("handle", Variant(Platform::NoProcess));
    TAssoc &handle = (*App)["tasks"]["site - backup"]["handle"];

    std::atomic<bool> finished = false;
    QString failure;
    // With Wait set the call blocks until the child ends, so it runs on a pool thread while this
    // one watches the handle and then releases the child.
    QThreadPool::globalInstance()->start([&] {
        // An environment is given because the handle is left alone without one, as the next test
        // shows.
        failure = Process_Start({.Cmd = "sh -c \"echo $$ > pid.txt; while [ ! -e go ]; do sleep 0.02; done\"",
                                 .Folder = dir.path(),
                                 .Env = Block({"PATH=/usr/bin:/bin"}),
                                 .Wait = true,
                                 .Task = "site - backup"});
        finished = true;
    });
    ASSERT_TRUE(WaitForFile("pid.txt"));
    const qint64 pid = Read("pid.txt").toLongLong();
    // The child may write its pid before the starting thread has stored the handle, so the handle
    // is polled too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return handle.Val().ToUInt64() != Platform::NoProcess; }, 10000));
    EXPECT_EQ(handle.Val().ToUInt64(), quint64(pid));
    EXPECT_EQ(handle.Val().Type(), varUInt64);

    QFile(Path("go")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 10000));
    EXPECT_EQ(failure, "");
    EXPECT_EQ(handle.Val().ToUInt64(), Platform::NoProcess);
    EXPECT_TRUE(Gone(pid));
}

TEST_F(ProcessStart, TaskHandleIsResetAtOnceWithoutWaitAndUntouchedWithoutEnvironment)
{
    App = std::make_unique<TAssoc>(true);
    // 42 differs from NoProcess, so both an untouched handle and a reset one can be recognised.
    App->Add("tasks").Add("t").Add("handle", Variant(42));
    TAssoc &handle = (*App)["tasks"]["t"]["handle"];

    // No Env, so the handle keeps its 42 even though the child is waited for.
    EXPECT_EQ(Process_Start({.Cmd = "true", .Folder = dir.path(), .Wait = true, .Task = "t"}), "");
    EXPECT_EQ(handle.Val().ToInt64(), 42);
    // With Env but no Wait the handle already holds NoProcess when the call returns.
    EXPECT_EQ(Process_Start({.Cmd = "/bin/true", .Folder = dir.path(), .Env = Block({"A=1"}), .Task = "t"}),
              "");
    EXPECT_EQ(handle.Val().ToUInt64(), Platform::NoProcess);
    // a task that is not in the tree is no error
    EXPECT_EQ(Process_Start({.Cmd = "/bin/true",
                             .Folder = dir.path(),
                             .Env = Block({"A=1"}),
                             .Wait = true,
                             .Task = "missing"}),
              "");
}

} // namespace
