/*
 * Checks the system helpers: version test, time zone, language, clock, process paths, service
 * names, privileges and sleeping. Tests that change state of the whole process, namely the TZ
 * variable and the program's clock, put it back before they end. Where the machine decides the
 * answer, as with its language, only the form of the result is checked.
 */
#include "appscope.h"
#include "conditions.h"
#include "core/clock.h"
#include "core/utils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>

using namespace Tarn::Utils;

TEST(UtilsSystem, WindowsVersionTestMeetsEveryKnownMinimum)
{
    // A minimum of up to 10.0.26100 counts as met, while 10.0.26101 and 11.0.0 lie above it. The
    // text must consist of exactly three numbers; anything else is unsupported, not an error.
    const struct
    {
        const char *version;
        bool supported;
    } cases[] = {
        {"6.1.7601", true},    {"10.0.18363", true}, {"10.0.26100", true},
        {"10.0.26101", false}, {"11.0.0", false},    {"10.0", false},
        {"10.0.x", false},     {"10.0.1.2", false},  {"", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(OS_CheckWinSupport(c.version), c.supported) << c.version;
    }
}

TEST(UtilsSystem, TimeZoneIsTheStandardOffsetInWholeHours)
{
    const QByteArray saved = qgetenv("TZ");
    // Names of the form Etc/GMT carry the reverse sign: Etc/GMT-1 is one hour ahead of UTC. Part
    // hours are cut towards zero, so +5:30 gives 5 and -3:30 gives 3.
    const struct
    {
        const char *tz;
        const char *zone;
    } cases[] = {
        {"UTC", "Etc/GMT0"},
        {"Europe/Berlin", "Etc/GMT-1"}, // also in summer: daylight saving is not applied
        {"America/New_York", "Etc/GMT+5"},
        {"Asia/Kolkata", "Etc/GMT-5"},     // UTC+5:30
        {"America/St_Johns", "Etc/GMT+3"}, // UTC-3:30
    };
    for (const auto &c : cases) {
        qputenv("TZ", c.tz);
        EXPECT_EQ(OS_GetTimeZone(), c.zone) << c.tz;
    }
    // An unset TZ has to be unset again, because an empty one would mean UTC instead of the
    // machine's zone.
    if (saved.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", saved);
    }
}

TEST(UtilsSystem, LanguageIsAnEnglishName)
{
    const QString language = OS_GetSysLanguage();
    // ASSERT guards the access to the first character below.
    ASSERT_FALSE(language.isEmpty());
    EXPECT_TRUE(language[0].isUpper()) << language.toStdString();
}

TEST(UtilsSystem, UnixTimeIsUtcMilliseconds)
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    EXPECT_LE(std::abs(OS_UnixTimeInMs() - now), 1000);
}

TEST(UtilsSystem, TheProgramsTimeMovesAheadAsOneClockAndKeepsRunning)
{
    Tarn::Testing::TAppScope scope;
    // One hour, far more than the test itself can take, so the jump cannot be confused with time
    // that really passed.
    constexpr qint64 AheadMs = 3600000;
    const qint64 before = OS_UnixTimeInMs();
    Tarn::Clock::Advance(AheadMs);
    const qint64 ahead = OS_UnixTimeInMs();
    // At least, not exactly: the clock runs on between the two readings.
    EXPECT_GE(ahead - before, AheadMs);
    EXPECT_LE(std::abs(Tarn::Clock::Now().toMSecsSinceEpoch() - ahead), 1000);
    EXPECT_LE(std::abs(Tarn::Clock::NowUtc().toMSecsSinceEpoch() - ahead), 1000);
    EXPECT_EQ(Tarn::Clock::NowUtc().timeSpec(), Qt::UTC);
    // A wait measured on it still ends.
    EXPECT_TRUE(Tarn::Testing::ServeUntil([&] { return OS_UnixTimeInMs() > ahead; }, 5000));
    // The shift applies to the whole program and would otherwise carry over into later tests.
    Tarn::Clock::Reset();
    EXPECT_LT(OS_UnixTimeInMs(), ahead);
}

TEST(UtilsSystem, PathOfAProcess)
{
    EXPECT_EQ(OS_GetPathByPID(QCoreApplication::applicationPid()), QCoreApplication::applicationFilePath());
    EXPECT_EQ(OS_GetPathByPID(0), "");
    EXPECT_EQ(OS_GetPathByPID(-1), "");
    // The largest signed 32-bit number lies far above the highest process ID that Linux hands out.
    EXPECT_EQ(OS_GetPathByPID(0x7FFFFFFF), "") << "no such process";
}

TEST(UtilsSystem, ServiceNamesThatAreNoUnitNamesAreNeverRunning)
{
    // On a command line, "-h" and "--all" would read as options and the names with ";" or "$(" as
    // shell syntax; the others are empty or hold a blank, a line break or a slash.
    for (const char *name : {"", "-h", "--all", "a b", "dns;rm -rf /", "$(id)", "a\nb", "a/b"}) {
        EXPECT_FALSE(OS_CheckService(name)) << name;
    }
}

TEST(UtilsSystem, PrivilegesNeedNothingOnThisSystem)
{
    // The empty text means success, although this privilege name belongs to Windows.
    EXPECT_EQ(OS_SetPrivileges("SeShutdownPrivilege", true), "");
}

TEST(UtilsSystem, SleepKeepsServingTheMainThread)
{
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    bool queuedStepRan = false;
    // A queued call runs only when the event loop is served, so the flag stays false if the sleep
    // merely blocks the thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { queuedStepRan = true; }, Qt::QueuedConnection);

    QElapsedTimer elapsed;
    elapsed.start();
    Process_Sleep(200, "");
    EXPECT_GE(elapsed.elapsed(), 200);
    EXPECT_TRUE(queuedStepRan);
    // A loaded machine merges missed timeouts; one tick shows that the timer was served.
    EXPECT_GE(ticks, 1);
}
