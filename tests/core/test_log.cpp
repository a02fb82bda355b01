/*
 * Checks what logging leaves behind: lines in log files, error fields on a queued command in App,
 * and text on stderr or in a message box. The Logs fixture opens the general and the scheduler log
 * in a temporary folder; Log and ErrLog write to the first, SErrLog to the second, and WLog to
 * WebLogger, which the fixture does not open. Loggers, secrets, stamp pattern, App, exit code and
 * environment variables are shared by the whole process, so tests depend on the fixtures and their
 * own closing lines to put them back. The last test covers writing while the process ends.
 */
#include "appscope.h"
#include "core/assocarrays.h"
#include "core/clock.h"
#include "core/globals.h"
#include "core/log.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

// Readable failure output; found by argument-dependent lookup, so it lives beside QString.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// Not all of Tarn: its namespace Log would hide the routine Log.
using namespace Tarn::Log;
using Tarn::App;
using Tarn::EError;
using Tarn::ProcessExitCode;
using Tarn::TAssoc;
using Tarn::Variant;
namespace Platform = Tarn::Platform;
namespace Clock = Tarn::Clock;

namespace {

// The 77 dashes of a report's frame and of a title block; the expected texts are built from it.
const QString Rule(77, QChar(0x2014));

// The general log in a fresh folder, with App holding an empty message table and a command queue.
class Logs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Open returns an error text, and an empty one means success.
        ASSERT_EQ(Logger.Open(dir.filePath("general.log"), Platform::LockedOpenMode::Empty), "");
        ASSERT_EQ(SchedulerLogger.Open(dir.filePath("scheduler.log"), Platform::LockedOpenMode::Empty), "");
        app.emplace();
        // Left without entries, the label table makes reports use their English labels.
        App->Add("lang");
    }

    void TearDown() override
    {
        Logger.Close();
        SchedulerLogger.Close();
        // Pattern and secrets outlive a closed logger, so without these resets they would leak
        // into the next test's lines.
        Logger.SetTimeStampFormat(TLogger::DefaultTimeStampFormat.toString());
        ClearLogSecrets();
        app.reset();
    }

    // An optional, so that App's content begins in SetUp and ends in TearDown.
    std::optional<Tarn::Testing::TAppScope> app;

    // The file's lines with every leading "[yyyy-mm-dd hh:nn:ss]" stamp replaced by "T".
    QStringList Lines(const QString &name = "general.log") const
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(file.readAll());
        // An entry ends with a CRLF. Cutting off the last one keeps split from returning an extra
        // empty line at the end.
        EXPECT_TRUE(text.isEmpty() || text.endsWith("\r\n"));
        text.chop(2);
        static const QRegularExpression stamp(R"((^|\r\n)\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\])");
        // The captured line break is put back, so only the stamp is replaced. A line without a
        // stamp, as the second line of an entry, stays without the T.
        text.replace(stamp, "\\1T");
        return text.isEmpty() ? QStringList() : text.split("\r\n");
    }

    QTemporaryDir dir;
};

TEST_F(Logs, ErrorReportHasSevenFramedLines)
{
    // The fourth argument is printed as the reason and the fifth as the message, yet the message
    // comes first in the report. Empty fields and NoExitCode leave out their lines, and the reason
    // loses its trailing line break.
    ErrLog("", "", "/srv/www", "Permission denied\r\n", "Cannot open the folder", false, NoExitCode);
    EXPECT_EQ(Lines(), QStringList({
                           "T +" + Rule,
                           "T | ERROR",
                           "T |" + Rule,
                           "T | Object: /srv/www",
                           "T | Message: Cannot open the folder",
                           "T | Reason: Permission denied",
                           "T +" + Rule,
                       }));
}

TEST_F(Logs, EveryFieldInOrderWithTheEnglishLabels)
{
    // In the reason CRLF, CR and LF each become one blank, while the message keeps its line feed;
    // Lines splits only at CRLF, so that message remains one item. The exit code 0 is printed,
    // since only NoExitCode suppresses the line.
    SErrLog("on php", "site.test", "backup", "task.cmd", "line one\r\nline two\rthree\nfour",
            "Failed\nto run", true, 0);
    // Returns the report without writing it. The exit code is unsigned: 0x80000000 must come out
    // as 2147483648, not as a negative number.
    const QString report =
        FormatLogMessage("on php", "php", "site.test", "backup", "obj", "", "", false, 0x80000000u);
    EXPECT_EQ(Lines("scheduler.log"), QStringList({
                                          "T +" + Rule,
                                          "T | WARNING",
                                          "T |" + Rule,
                                          "T | Command: on php",
                                          "T | Project: site.test",
                                          "T | Task: backup",
                                          "T | Object: task.cmd",
                                          "T | Exit code: 0",
                                          "T | Message: Failed\nto run",
                                          "T | Reason: line one line two three four",
                                          "T +" + Rule,
                                      }));
    // The first line lacks the leading blank that the later ones have.
    EXPECT_TRUE(report.startsWith("+" + Rule + "\r\n"));
    EXPECT_TRUE(report.contains(" | Module: php\r\n"));
    EXPECT_TRUE(report.contains(" | Exit code: 2147483648\r\n"));
    EXPECT_TRUE(report.endsWith(" +" + Rule));
}

TEST_F(Logs, LabelsComeFromTheLanguageOnceItsWarningTextIsThere)
{
    TAssoc &lang = (*App)["lang"];
    lang.Add("error", "FEHLER");
    lang.Add("object", "Objekt"); // without `warning` the table is not used yet
    ErrLog("", "", "o", "", "");
    lang.Add("warning", "WARNUNG");
    lang.Add("reason", "Grund");
    ErrLog("", "", "o", "r", "", true);
    ErrLog("", "", "o", "", "m");
    const QStringList lines = Lines();
    // A report has four fixed lines plus one for each field: 5 lines with the object alone, 6 with
    // a reason or message added. The second report therefore starts at index 5 and the third at
    // 11, with their titles at 6 and 12.
    ASSERT_EQ(lines.size(), 5 + 6 + 6);
    EXPECT_EQ(lines[1], "T | ERROR");
    EXPECT_EQ(lines[3], "T | Object: o");
    EXPECT_EQ(lines[6], "T | WARNUNG");
    EXPECT_EQ(lines[8], "T | Objekt: o");
    EXPECT_EQ(lines[9], "T | Grund: r");
    EXPECT_EQ(lines[12], "T | FEHLER");
    EXPECT_EQ(lines[15], "T | Message: m"); // a label the table lacks stays English
}

TEST_F(Logs, EntriesAreTrimmedAndLoseTheirNuls)
{
    // Blanks, tabs and line breaks at the ends are trimmed, and the NUL is removed without cutting
    // the text there.
    Log(QString("  \tfirst") + QChar(0) + "entry\r\n");
    Log("two\r\nlines");
    Log("");
    // An inner line break is kept and the line after it gets no stamp. An empty entry still writes
    // its stamp and one blank.
    EXPECT_EQ(Lines(), QStringList({"T firstentry", "T two", "lines", "T "}));
}

TEST_F(Logs, SecretsNeverReachALine)
{
    const QString token = "0123456789ABCDEF";
    AddLogSecret(token);
    AddLogSecret(token.left(4)); // a shorter secret inside a longer one does not break it up
    // If the short secret were replaced first, the token would turn into "***456789ABCDEF" and no
    // longer match the long one. The longer secret has to win, whatever the order of adding.
    Log("/api/cmd/" + token + "/on/php and 0123");
    ErrLog("", "", "/api/" + token, token, "");
    EXPECT_EQ(Lines()[0], "T /api/cmd/***/on/php and ***");
    EXPECT_FALSE(Lines().join("\n").contains("0123"));
    // Logline returns its text to the caller, and the masking must already be done in that text.
    EXPECT_FALSE(Logline(token).contains(token));
}

TEST_F(Logs, WritesWithoutAnOpenFileAreLostSilently)
{
    Logger.Close();
    EXPECT_NO_THROW(Log("lost"));
    EXPECT_NO_THROW(ErrLog("", "", "o", "m", "d"));
    // The free routines swallow the failure, whereas the logger's own Write reports it as an
    // EError.
    EXPECT_THROW(Logger.Write("raised"), EError);
    EXPECT_TRUE(Lines().isEmpty());
}

TEST_F(Logs, ConcurrentWritersNeverInterleave)
{
    constexpr int Threads = 8;
    constexpr int PerThread = 400;
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t) {
        // Even threads use Log and odd ones WLog. The thread number is captured by value because
        // the loop goes on changing it.
        writers.emplace_back([t] {
            for (int i = 0; i < PerThread; ++i) {
                (t % 2 == 0 ? Log
                            : WLog)(QStringLiteral("writer %1 entry %2 ").arg(t).arg(i) + QString(64, 'x'));
            }
        });
    }
    for (std::thread &writer : writers) {
        writer.join();
    }
    const QStringList lines = Lines();
    // WebLogger is not open here, so the odd threads' entries are lost and 8 / 2 * 400 = 1600
    // lines remain. A lost or a split entry would change that count.
    ASSERT_EQ(lines.size(), Threads / 2 * PerThread);
    static const QRegularExpression whole(R"(^T writer [0246] entry \d+ x{64}$)");
    for (const QString &line : lines) {
        ASSERT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
    }
}

TEST_F(Logs, StampFollowsTheLanguagePatternOrFallsBack)
{
    Logger.SetTimeStampFormat("<'at' yyyy>");
    Log("x");
    // The quote is never closed, so the pattern cannot be used; the logger then reports the
    // default pattern, not the refused text.
    Logger.SetTimeStampFormat("['unterminated]");
    EXPECT_EQ(Logger.TimeStampFormatString(), TLogger::DefaultTimeStampFormat);
    Log("y");
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 2);
    // This stamp has another shape than the one Lines replaces, so it arrives here unchanged.
    EXPECT_TRUE(QRegularExpression(R"(^<at \d{4}> x$)").match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "T y");
}

TEST_F(Logs, StampIsTheLocalTimeOfTheZoneTzNamesAtOnce)
{
    const QByteArray saved = qgetenv("TZ");
    Logger.SetTimeStampFormat("yyyy-mm-dd hh:nn");
    // The signs in these zone names are reversed: Etc/GMT-14 is 14 hours ahead of UTC and
    // Etc/GMT+12 is 12 hours behind. At 12:00 UTC the stamps are 02:00 of the next day and 00:00
    // of the same day, so a stamp still made for the previous zone cannot match.
    for (const char *zone : {"UTC", "Etc/GMT-14", "Etc/GMT+12"}) {
        qputenv("TZ", zone);
        const auto local = [zone] {
            return QDateTime::currentDateTimeUtc().toTimeZone(QTimeZone(zone)).toString("yyyy-MM-dd HH:mm");
        };
        const QString before = local();
        const QString stamp = Logger.TimeStamp();
        // The minute may turn between the two calls, so the time read before or after the stamp is
        // accepted.
        EXPECT_TRUE(stamp == before || stamp == local()) << zone << " " << stamp.toStdString();
    }
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing; this test restores either state exactly.
    saved.isNull() ? qunsetenv("TZ") : qputenv("TZ", saved);
}

TEST_F(Logs, StampFollowsTheZonesChangeOfOffsetWithinAMinute)
{
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    Logger.SetTimeStampFormat("hh:nn:ss");
    const QTimeZone berlin("Europe/Berlin");
    // Berlin's next switch between summer and winter time, in whichever direction it goes.
    const QTimeZone::OffsetData change = berlin.nextTransition(QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(change.atUtc.isValid());
    // Just before the change and just after it: both stamps within one reading of the zone.
    Clock::Advance(QDateTime::currentDateTimeUtc().msecsTo(change.atUtc) - 5000);
    const QDateTime before = Clock::NowUtc();
    const QString first = Logger.TimeStamp();
    // Moves from five seconds before the switch to five seconds after it. In spring the local time
    // jumps from 01:59:55 to 03:00:05, so an offset kept from the first stamp would make the
    // second one an hour wrong.
    Clock::Advance(10000);
    const QDateTime after = Clock::NowUtc();
    const QString second = Logger.TimeStamp();
    Clock::Reset();
    saved.isNull() ? qunsetenv("TZ") : qputenv("TZ", saved);

    // One second of slack, since the clock can tick between reading NowUtc and taking the stamp.
    const auto local = [&](const QDateTime &at, int slack) {
        return at.addSecs(slack).toTimeZone(berlin).toString("HH:mm:ss");
    };
    EXPECT_TRUE(first == local(before, 0) || first == local(before, 1)) << first.toStdString();
    EXPECT_TRUE(second == local(after, 0) || second == local(after, 1)) << second.toStdString();
}

TEST_F(Logs, AddErrFillsOnlyAQueuedCommand)
{
    TAssoc &commands = (*App)["modules_commands"];
    commands.Add(7).Add("command", "on");
    const QString before = App->ToJSON();
    // No command 8 is queued. Comparing the whole of App shows that no entry is created for it
    // either.
    AddErr(8, "o", "m", "d", false, 1);
    EXPECT_EQ(App->ToJSON(), before);

    AddErr(7, "file", "reason", "message", true, 0xFFFFFFFFu);
    TAssoc &entry = commands[7];
    EXPECT_EQ(entry["error_object"].Val(), Variant("file"));
    EXPECT_EQ(entry["error_msg"].Val(), Variant("reason"));
    EXPECT_EQ(entry["error_description"].Val(), Variant("message"));
    EXPECT_EQ(entry["error_not_defect"].Val(), Variant(true));
    EXPECT_EQ(entry["error_exit_code"].Val(), Variant(0xFFFFFFFFu));
    EXPECT_EQ(entry["error"].Val(), Variant(true));
    EXPECT_EQ(entry.Keys().back(), Variant("error")); // written last

    AddErr(7, "second", "", "", false, NoExitCode); // a later error overwrites the fields
    EXPECT_EQ(entry["error_object"].Val(), Variant("second"));
    EXPECT_EQ(entry["error_not_defect"].Val(), Variant(false));
    // From here on commands and entry refer into a tree that is gone and must not be used.
    App.reset();
    EXPECT_NO_THROW(AddErr(7, "o", "m", "d", false, 1));
}

TEST_F(Logs, LoglineIsATitleBlock)
{
    static const QRegularExpression stamp(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\])");
    QString block = Logline("  php started \r\n");
    block.replace(stamp, "T");
    EXPECT_EQ(block, Rule + "\r\nT php started\r\n" + Rule + "\r\n");
}

// DebugLog writes to stderr unless a box is set, a display exists and stderr is no terminal; either way
// the exit code tells of the failure.
class DebugLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = ::dup(STDERR_FILENO);
        ASSERT_TRUE(dir.isValid());
        capture = QFile::encodeName(dir.filePath("stderr"));
        FILE *file = std::fopen(capture.constData(), "w");
        ASSERT_NE(file, nullptr);
        // Flushed before the switch so that earlier buffered text still goes to the old target.
        // After dup2 the stderr descriptor refers to the file by itself, so the stream can be
        // closed.
        std::fflush(stderr);
        ::dup2(::fileno(file), STDERR_FILENO);
        std::fclose(file);
        ProcessExitCode = 0;
        platform = qgetenv("QT_QPA_PLATFORM");
    }

    void TearDown() override
    {
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        // The boxes set by the tests capture a local variable by reference, so none may stay set
        // after the test body ends.
        SetDebugLogBox(nullptr);
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("QT_QPA_PLATFORM", platform);
        ProcessExitCode = 0;
    }

    QByteArray Captured() const
    {
        // Flushing first brings buffered text into the file. The file is read from its start each
        // time, so later expectations contain the earlier messages too.
        std::fflush(stderr);
        QFile file(QString::fromLocal8Bit(capture));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QByteArray capture;
    QByteArray platform;
    int saved = -1;
};

TEST_F(DebugLogTest, WithoutADisplayTheMessageGoesToStderr)
{
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    QString shown;
    // The box is set, so its staying empty shows that the missing display alone sends the message
    // to stderr.
    SetDebugLogBox([&shown](const QString &msg) { shown = msg; });
    DebugLog("OpenLogFile error: denied");
    EXPECT_EQ(Captured(), "\nOpenLogFile error: denied\n");
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(ProcessExitCode, 1);
}

TEST_F(DebugLogTest, WithADisplayAndABoxTheBoxShowsIt)
{
    qputenv("DISPLAY", ":99");
    qputenv("QT_QPA_PLATFORM", "offscreen"); // a box nobody can see would never be closed
    QString shown;
    SetDebugLogBox([&shown](const QString &msg) { shown = msg; });
    DebugLog("offscreen");
    EXPECT_EQ(Captured(), "\noffscreen\n");
    EXPECT_TRUE(shown.isEmpty());

    qputenv("QT_QPA_PLATFORM", "xcb");
    // Set back to 0 so that the 1 checked below can only come from the call that used the box.
    ProcessExitCode = 0;
    SetDebugLogBox([&shown](const QString &msg) { shown = msg; });
    DebugLog("Only a single instance of this application can run!");
    EXPECT_EQ(shown, "Only a single instance of this application can run!");
    // Unchanged since the first message: a text shown in the box is not written to stderr as well.
    EXPECT_EQ(Captured(), "\noffscreen\n");
    // A start that failed in a box still ends with an error.
    EXPECT_EQ(ProcessExitCode, 1);
    SetDebugLogBox(nullptr);
    DebugLog("no box");
    EXPECT_EQ(Captured(), "\noffscreen\n\nno box\n");
}

// Writes to the API log from the destructor of an object that the process destroys after every
// ordinary static object: what a connection thread does when it logs while the process exits.
struct TLateWriter
{
    // Set only in the child process of the test below, so the destructor writes nothing when the
    // test program itself ends.
    bool armed = false;
    ~TLateWriter()
    {
        if (armed) {
            WLog("late /api/0123456789ABCDEF");
            Logline("late");
        }
    }
};
// 101 is the earliest priority open to programs. Destructors run in reverse order of construction,
// so what is built first goes last.
__attribute__((init_priority(101))) TLateWriter LateWriter;

TEST(LogsAtExit, EntriesWrittenWhileTheProcessEndsFindTheLogState)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The block runs in a child process. It ends with std::exit, which runs the destructors of
    // static objects but not those of locals, so the temporary folder is still there for the
    // parent to read.
    EXPECT_EXIT(
        {
            if (!WebLogger.Open(dir.filePath("api.log"), Platform::LockedOpenMode::Empty).isEmpty()) {
                std::_Exit(2);
            }
            AddLogSecret("0123456789ABCDEF");
            LateWriter.armed = true;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    QFile file(dir.filePath("api.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The late entry must have been written and still have its secret masked, so both the open
    // file and the list of secrets have to be usable that late.
    EXPECT_TRUE(file.readAll().endsWith(" late /api/***\r\n"));
}

} // namespace
