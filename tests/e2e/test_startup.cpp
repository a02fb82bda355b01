/*
 * Starts the program on copies of the demo installation and judges each start from outside: by the
 * general log, the files on disk, the lock file, exit codes and error output. A start counts as
 * done once the banner is in the log, a command answers or the hosts block names the project;
 * checks that depend on it wait for that sign first. Each test, and each fatal case, works on its
 * own copy, so damage or changed settings in one don't reach another.
 */
#include "conditions.h"
#include "core/assocarrays.h"
#include "e2efixture.h"
#include "platform/filelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

using namespace Tarn;
using namespace Tarn::E2E;

namespace {

constexpr int StartTimeout = 20000;
// Also used the other way round: a start that failed must not have logged it.
const QString Banner = QStringLiteral("Corvane v");

// Gives the path, not the text; callers pass it to ReadText or WaitForText.
QString GeneralLog(const TInstallationCopy &copy)
{
    return copy.Path(QStringLiteral("logs/general.log"));
}

// True when the file exists and some process holds its lock, as the program holds its lock file.
bool IsLocked(const QString &file)
{
    // Open gives an error text, empty on success, so a refused open is read as a held lock. The
    // existence test comes first: a missing file counts as unlocked and is never opened.
    Platform::TFileLock probe;
    return QFileInfo::exists(file) && !probe.Open(file, Platform::LockedOpenMode::Append).isEmpty();
}

// The PID is part of the expected text, so a match also proves that the message names the right
// process.
QString SingleInstance(qint64 pid)
{
    return QStringLiteral("Only a single instance of this application can run! It runs as PID %1.").arg(pid);
}

TEST(E2EStartup, StartsOnTheDemoInstallationAndKeepsASecondCopyOut)
{
    TInstallationCopy copy;
    ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
    // Declared after the copy, so it is destroyed before the folder it runs in.
    TRunningProgram first(copy.Program());
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.WaitForText(GeneralLog(copy), Banner, StartTimeout))
        << first.ErrorOutput().toStdString();

    const QString log = ReadText(GeneralLog(copy));
    EXPECT_TRUE(log.contains(QStringLiteral("Starting Corvane")));
    // A ruled line of 78 em dashes (U+2014) in the log.
    EXPECT_TRUE(log.contains(QString(78, QChar(0x2014))));
    // The id must be a whole line of exactly 64 uppercase hex digits, with CRLF on both sides.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\r\\nid += [0-9A-F]{64}\\r\\n"))
                    .match(QString::fromUtf8(copy.Read(QStringLiteral("system/system.dat"))))
                    .hasMatch());
    for (const char *folder : {"bin", "data", "temp", "data/cli", "data/ssl", "system/public_html"}) {
        EXPECT_TRUE(QFileInfo(copy.Path(QString::fromLatin1(folder))).isDir()) << folder;
    }
    for (const char *file : {"logs/scheduler.log", "logs/api.log"}) {
        EXPECT_TRUE(QFileInfo::exists(copy.Path(QString::fromLatin1(file)))) << file;
    }
    EXPECT_TRUE(IsLocked(copy.Path(QStringLiteral("temp/Corvane.lock"))));

    // Taken before the second copy starts, as the reference for what that copy may do to the log.
    const QByteArray before = copy.Read(QStringLiteral("logs/general.log"));
    TRunningProgram second(copy.Program());
    ASSERT_TRUE(second.Started());
    ASSERT_TRUE(second.WaitForExit(StartTimeout));
    EXPECT_NE(second.ExitCode(), 0);
    EXPECT_TRUE(second.ErrorOutput().contains(SingleInstance(first.Pid())))
        << second.ErrorOutput().toStdString();

    EXPECT_TRUE(first.Running());
    const QByteArray after = copy.Read(QStringLiteral("logs/general.log"));
    // The log may grow, since the first copy still runs, but its earlier content must stay; a
    // single "Starting Corvane" shows that the second copy logged no start of its own.
    EXPECT_TRUE(after.startsWith(before));
    EXPECT_EQ(after.count("Starting Corvane"), 1);
    EXPECT_TRUE(IsLocked(copy.Path(QStringLiteral("temp/Corvane.lock"))));
}

TEST(E2EStartup, AProjectFileWithCommentsAndItsOwnOrderSurvivesAStartUnchanged)
{
    TInstallationCopy copy;
    ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
    const QString file = QStringLiteral("home/demo/.cvn/project.ini");
    // The comments stand at both ends, so a start that wrote the file anew from its parsed values
    // would show in the comparison below.
    const QByteArray text = "; kept by hand\n" + copy.Read(file) + "; the end\n";
    ASSERT_TRUE(copy.Write(file, text));
    TRunningProgram program(copy.Program());
    // Once the command lists demo.test the program has taken the project in, so the file is
    // compared after it was used, not before.
    ASSERT_TRUE(WaitFor([&] { return Cvn(copy, {QStringLiteral("projects")}).second.contains("demo.test"); },
                        StartTimeout))
        << ReadText(GeneralLog(copy)).toStdString();
    EXPECT_EQ(copy.Read(file), text);
    EXPECT_EQ(Cvn(copy, {QStringLiteral("exit")}).first, 0);
    EXPECT_TRUE(program.WaitForExit(StartTimeout));
}

TEST(E2EStartup, LegacySettingKeysInAnyLetterCaseAreRenamedAndTheProjectsStart)
{
    TInstallationCopy copy;
    ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
    ASSERT_TRUE(copy.EditSettings([](TAssoc &settings) {
        TAssoc &projects = settings["projects"];
        // Both values are copied out first, because the entries they come from are removed next.
        const Variant tls = projects["tls_enabled"].Val();
        const Variant root = projects["project_root"].Val();
        projects.Remove("tls_enabled");
        projects.Remove("project_root");
        projects.Add("Ssl", tls);
        projects.Add("PROJECT_DIR", root);
    }));
    TRunningProgram program(copy.Program());
    ASSERT_TRUE(program.Started());
    // The project's host name gets into the hosts block only if the renamed settings were usable.
    ASSERT_TRUE(
        WaitFor([&] { return HostsBlock(copy).contains(QStringLiteral(" demo.test")); }, StartTimeout))
        << ReadText(GeneralLog(copy)).toStdString();
    // A setting looked up under a name that is absent is reported with these words.
    EXPECT_FALSE(ReadText(GeneralLog(copy)).contains(QStringLiteral("does not exist")));
    const QByteArray settings = copy.Read(QStringLiteral("system/program.dat"));
    EXPECT_TRUE(settings.contains("\"key\":\"tls_enabled\",")) << settings.constData();
    EXPECT_TRUE(settings.contains("\"key\":\"project_root\","));
    EXPECT_FALSE(settings.contains("\"Ssl\""));
}

// Two copies started at once on one installation: one runs, the other waits out the single-instance
// rule and names the one that runs.
TEST(E2EStartup, OfTwoCopiesStartedAtOnceOneRunsAndTheOtherNamesIt)
{
    TInstallationCopy copy;
    ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
    // With these modules switched off, the rounds below turn on the two copies of the program
    // alone.
    for (const char *module : {"heartbeat", "nginx", "php"}) {
        const QString state = QStringLiteral("config/%1/module.ini").arg(QLatin1String(module));
        ASSERT_TRUE(copy.Write(state, copy.Read(state).replace("enabled = 1", "enabled = 0")));
    }
    for (int round = 1; round <= 10; ++round) {
        TRunningProgram one(copy.Program());
        TRunningProgram two(copy.Program());
        ASSERT_TRUE(one.Started() && two.Started());
        // Either copy may win, so the wait ends when one of them has ended, and the roles are
        // given out afterwards.
        ASSERT_TRUE(Testing::ServeUntil([&] { return !one.Running() || !two.Running(); }, StartTimeout))
            << "round " << round;
        TRunningProgram &runs = one.Running() ? one : two;
        TRunningProgram &ended = one.Running() ? two : one;
        EXPECT_NE(ended.ExitCode(), 0) << "round " << round;
        EXPECT_TRUE(ended.ErrorOutput().contains(SingleInstance(runs.Pid())))
            << "round " << round << ": " << ended.ErrorOutput().toStdString();
        ASSERT_TRUE(runs.WaitForText(GeneralLog(copy), Banner, StartTimeout))
            << runs.ErrorOutput().toStdString();
        EXPECT_EQ(Cvn(copy, {QStringLiteral("exit")}).first, 0) << "round " << round;
        // The winner has to be gone before the next round, or both new copies would find an
        // instance already running.
        ASSERT_TRUE(runs.WaitForExit(StartTimeout)) << "round " << round;
        EXPECT_EQ(runs.ExitCode(), 0) << "round " << round;
    }
}

// One way to spoil an installation. Break returns false when the damage could not be done, which
// stops the test before the program starts; each text in Report must be in the general log.
struct FatalCase
{
    const char *Name;
    std::function<bool(TInstallationCopy &)> Break;
    QStringList Report;
};

// No exit command is sent here: the program has to end by itself after its report.
TEST(E2EStartup, FatalStepsReportAndEndTheProgram)
{
    const FatalCase cases[] = {
        {"program.dat missing",
         [](TInstallationCopy &copy) {
             return QFile::remove(copy.Path(QStringLiteral("system/program.dat")));
         },
         {QStringLiteral("Error reading from the program settings file!"),
          QStringLiteral("system/program.dat")}},
        {"setting that start-up reads missing",
         [](TInstallationCopy &copy) {
             return copy.EditSettings([](TAssoc &settings) { settings["menu"].Remove("icon_theme"); });
         },
         {QStringLiteral("Error reading from the program settings file!"),
          QStringLiteral("The key \"menu.icon_theme\" does not exist!")}},
        {"required language key missing",
         [](TInstallationCopy &copy) {
             const QString lang = QStringLiteral("system/lang/English.ini");
             QByteArray text = copy.Read(lang);
             // The search includes the line break before the key, so only a key at the start of a
             // line matches. Keeping at + 2 characters leaves that CRLF in place: "a =
             // 1\r\nprojects_select = x" is cut to "a = 1\r\n". All keys after it go too.
             const qsizetype at = text.indexOf("\r\nprojects_select");
             return at > 0 && copy.Write(lang, text.left(at + 2));
         },
         {QStringLiteral("Error reading from the language file!"), QStringLiteral("projects_select"),
          QStringLiteral("Required language variable not found")}},
        {"a file named temp",
         [](TInstallationCopy &copy) { return copy.Write(QStringLiteral("temp"), "not a folder"); },
         {QStringLiteral("Failed to create the folder"), QStringLiteral("/temp\r\n")}},
    };
    for (const FatalCase &fatal : cases) {
        SCOPED_TRACE(fatal.Name);
        TInstallationCopy copy;
        ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
        ASSERT_TRUE(fatal.Break(copy));
        TRunningProgram program(copy.Program());
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(program.WaitForExit(StartTimeout)) << "the program did not end";
        const QString log = ReadText(GeneralLog(copy));
        EXPECT_TRUE(log.contains(QStringLiteral("ERROR"))) << log.toStdString();
        for (const QString &text : fatal.Report) {
            EXPECT_TRUE(log.contains(text)) << text.toStdString() << "\n" << log.toStdString();
        }
        EXPECT_FALSE(log.contains(Banner));
        // With a file in place of the temp folder no lock file can exist under it, which IsLocked
        // reports as unlocked.
        EXPECT_FALSE(IsLocked(copy.Path(QStringLiteral("temp/Corvane.lock"))));
    }
}

} // namespace
