// The scheduler with a clock the tests set: firings, their spacing, limits, stopping and restarting,
// validity windows, the event list, failures, and daylight-saving changes.

#include "core/log.h"
#include "cronmoments.h"
#include "tasks/cron.h"
#include "tasks/cronpart.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tarn::Cron {
namespace {

// Sets the process's time zone for the life of the object.
class TimeZoneGuard
{
public:
    explicit TimeZoneGuard(const char *zone)
    {
        // Copied into a string, because changing TZ may invalidate the pointer that getenv
        // returned.
        if (const char *old = std::getenv("TZ")) {
            fOld = old;
        }
        qputenv("TZ", zone);
        // Makes the C library take up the changed variable for its local-time conversions.
        tzset();
    }
    ~TimeZoneGuard()
    {
        // An unset TZ is restored as unset, since an empty one would select UTC instead of the
        // system's zone.
        if (fOld) {
            qputenv("TZ", fOld->c_str());
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> fOld;
};

// Uses At and Decode only to split the text into numbers, then reads them as UTC whatever zone the
// process is in. The Berlin tests therefore set their clock in UTC but compare firings in local
// time.
std::int64_t UtcMSecs(const char *text)
{
    const TMoment::Fields f = At(text).Decode();
    return QDateTime(QDate(f.year, f.month, f.day), QTime(f.hour, f.minute, f.second, f.msec),
                     QTimeZone::utc())
        .toMSecsSinceEpoch();
}

class CronScheduler : public ::testing::Test
{
protected:
    explicit CronScheduler(const char *zone = "UTC") : fZone(zone) {}

    // The clock reads the instant in UTC; under the zone "UTC" local time reads the same.
    void SetNow(const char *utc) { fNow = UtcMSecs(utc); }
    TMoment Now() const { return TMoment::FromUtcMSecs(fNow); }
    // One tick now, then one a second, seconds ticks in all.
    void TickFor(int seconds)
    {
        // The clock moves after each tick, so it ends on a second that has not been ticked yet.
        // Consecutive calls thus join without a gap or a repeat: from 10:00:00, TickFor(3) ticks
        // at :00, :01 and :02 and leaves the clock at :03.
        for (int i = 0; i < seconds; ++i) {
            cron.TimerTimer();
            fNow += 1000;
        }
    }
    // A handler that records the moment of every firing.
    TCronNotifyProc Recorder(std::vector<TMoment> &firings)
    {
        // The handler keeps a reference, so the vector must outlive every tick that can still call
        // it.
        return [&firings](TCronEvent &Sender) { firings.push_back(Sender.LastExecution()); };
    }

private:
    // The first member, so the zone is in force before the scheduler is built and is restored only
    // after the scheduler is gone.
    TimeZoneGuard fZone;
    std::int64_t fNow = 0;

protected:
    // Its clock reads fNow through this, so it has to stay declared below fNow.
    TCron cron{[this] { return fNow; }};
};

std::vector<TMoment> Moments(std::initializer_list<const char *> texts)
{
    std::vector<TMoment> moments;
    for (const char *text : texts) {
        moments.push_back(At(text));
    }
    return moments;
}

TEST_F(CronScheduler, AddWithInvalidPlanRaisesAndLeavesADisabledEventThatNeverFires)
{
    SetNow("2026-12-14 10:00:00");
    int calls = 0;
    EXPECT_THROW(cron.Add(QStringLiteral("bad"), QStringLiteral("1,,2"), [&calls](TCronEvent &) { ++calls; }),
                 ERangeError);
    // The event is in the list although Add threw, but it has neither the plan nor the handler
    // that were passed with it.
    ASSERT_EQ(cron.Count(), 1);
    TCronEvent &event = cron.GetEvents(0);
    EXPECT_EQ(event.Name(), u"bad");
    EXPECT_FALSE(event.Enabled());
    EXPECT_FALSE(event.OnScheduleProc());
    EXPECT_EQ(event.EventPlan(), u"");
    TickFor(180);
    EXPECT_EQ(calls, 0);
}

TEST_F(CronScheduler, FiringsAreSpacedFromTheWholeSecondOfTheLastFiringPlusTwo)
{
    SetNow("2026-12-14 10:00:00.250");
    std::vector<TMoment> unparsed, everySecond, everyMinute;
    // Never parsed, so its second field is any; a parsed plan without a second field has second 0.
    cron.Add(QStringLiteral("unparsed"))->Run()->SetOnScheduleProc(Recorder(unparsed));
    cron.Add(QStringLiteral("every second"), QStringLiteral("* * * * * * *"), Recorder(everySecond))->Run();
    cron.Add(QStringLiteral("every minute"), QStringLiteral("* * * * *"), Recorder(everyMinute))->Run();
    // Started at 10:00:00.250, the search begins at 10:00:01.250 and finds 10:00:02, which the
    // tick at 02.250 serves. From the whole second 02 two more seconds lead to 04, and so on up to
    // the ninth tick at 08.250.
    TickFor(9);
    const std::vector<TMoment> twoSecondsApart =
        Moments({"2026-12-14 10:00:02.250", "2026-12-14 10:00:04.250", "2026-12-14 10:00:06.250",
                 "2026-12-14 10:00:08.250"});
    EXPECT_EQ(unparsed, twoSecondsApart);
    EXPECT_EQ(everySecond, twoSecondsApart);
    // Completes 180 ticks, the last at 10:02:59.250, just short of a third firing at 10:03.
    TickFor(180 - 9);
    EXPECT_EQ(everyMinute, Moments({"2026-12-14 10:01:00.250", "2026-12-14 10:02:00.250"}));
}

TEST_F(CronScheduler, RunSearchesFromOneSecondAfterNow)
{
    // One second after 11:59:59.200 is 12:00:00.200, already past noon, so the next day's noon is
    // found. One second after 11:59:58.500 is 11:59:59.500, with today's noon still ahead.
    const struct
    {
        const char *now;
        const char *next;
    } cases[] = {
        {"2026-12-14 11:59:59.200", "2026-12-15 12:00:00"},
        {"2026-12-14 11:59:58.500", "2026-12-14 12:00:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.now);
        SetNow(c.now);
        TCronEvent *event =
            cron.Add(QStringLiteral("noon"), QStringLiteral("0 12 * * *"), TCronNotifyProc())->Run();
        EXPECT_TRUE(event->Enabled());
        EXPECT_EQ(event->NextSchedule(), At(c.next));
    }
}

TEST_F(CronScheduler, ExecutionLimitStopsAtTheLastPermittedFiringAndRunStartsOver)
{
    // The event's state as the handler sees it, which shows what the scheduler updates before it
    // calls the handler.
    struct Seen
    {
        TMoment at;
        bool enabled;
        std::uint64_t count;
        TMoment next;
    };
    std::vector<Seen> seen;
    SetNow("2026-12-14 10:01:00");
    TCronEvent *event =
        cron.Add(QStringLiteral("limited"), QStringLiteral("*/5 * * * * * 0 3"), [&seen](TCronEvent &e) {
            seen.push_back({e.LastExecution(), e.Enabled(), e.NumOfExecutionsPerformed(), e.NextSchedule()});
        });
    event->Run();
    TickFor(30 * 60);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].at, At("2026-12-14 10:05:00"));
    EXPECT_EQ(seen[1].at, At("2026-12-14 10:10:00"));
    EXPECT_EQ(seen[2].at, At("2026-12-14 10:15:00"));
    EXPECT_TRUE(seen[1].enabled);
    // The following moment is already computed when the handler runs.
    EXPECT_EQ(seen[1].next, At("2026-12-14 10:15:00"));
    // With the third firing the limit is used up: the event is disabled before its handler runs,
    // and its next moment stays at 10:15 instead of moving to 10:20.
    EXPECT_FALSE(seen[2].enabled);
    EXPECT_EQ(seen[2].count, 3u);
    EXPECT_EQ(seen[2].next, At("2026-12-14 10:15:00"));

    // Thirty minutes of ticks have brought the clock to 10:31:00. Enabling the event again clears
    // its count and last firing, and the search from there finds 10:35.
    event->SetEnabled(true);
    EXPECT_TRUE(event->Enabled());
    EXPECT_EQ(event->NumOfExecutionsPerformed(), 0u);
    EXPECT_EQ(event->LastExecution(), TMoment());
    EXPECT_EQ(event->NextSchedule(), At("2026-12-14 10:35:00"));
}

TEST_F(CronScheduler, DisablingInsideTheHandlerKeepsTheComputedNextMoment)
{
    SetNow("2026-12-14 10:00:30");
    int calls = 0;
    cron.Add(QStringLiteral("once"), QStringLiteral("* * * * *"),
             [&calls](TCronEvent &e) {
                 ++calls;
                 e.SetEnabled(false);
             })
        ->Run();
    // The event fires at 10:01:00, with 10:02:00 already computed as the next moment. Disabling it
    // in the handler leaves that value in place, and the remaining ticks pass without a call.
    TickFor(5 * 60);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(cron.GetEvents(0).Enabled());
    EXPECT_EQ(cron.GetEvents(0).NumOfExecutionsPerformed(), 1u);
    EXPECT_EQ(cron.GetEvents(0).NextSchedule(), At("2026-12-14 10:02:00"));
}

TEST_F(CronScheduler, MissedMomentsFireOnceAndTheSearchGoesOnFromThatFiring)
{
    SetNow("2026-12-14 12:00:30");
    std::vector<TMoment> firings;
    TCronEvent *event =
        cron.Add(QStringLiteral("minutely"), QStringLiteral("* * * * *"), Recorder(firings))->Run();
    TickFor(1);
    // Ten moments, 12:01 to 12:10, have passed without a tick, and the first tick fires once for
    // all of them. The search then starts two seconds after 12:10:59, which skips 12:11:00 and
    // finds 12:12:00. The 62nd tick, at 12:12:00.500, reaches it.
    SetNow("2026-12-14 12:10:59.500");
    TickFor(62);
    EXPECT_EQ(firings, Moments({"2026-12-14 12:10:59.500", "2026-12-14 12:12:00.500"}));
    EXPECT_EQ(event->NextSchedule(), At("2026-12-14 12:13:00"));

    // A clock set back makes the event wait until its moment comes again.
    SetNow("2026-12-14 11:00:00");
    TickFor(60);
    EXPECT_EQ(firings.size(), 2u);
}

TEST_F(CronScheduler, ValidityWindowBoundsTheFirings)
{
    SetNow("2026-12-14 10:00:00");
    TCronEvent *later = cron.Add(QStringLiteral("later"), QStringLiteral("0 8 * * *"), TCronNotifyProc());
    later->SetValidFrom(At("2026-12-20 08:00:00"));
    later->Run();
    EXPECT_TRUE(later->Enabled());
    // The plan also names the very moment the window opens, but the search begins after that
    // bound, so the first firing is a day later.
    EXPECT_EQ(later->NextSchedule(), At("2026-12-21 08:00:00"));

    TCronEvent *expired = cron.Add(QStringLiteral("expired"), QStringLiteral("0 8 * * *"), TCronNotifyProc());
    expired->SetValidTo(At("2026-12-13 08:00:00"));
    expired->Run();
    EXPECT_FALSE(expired->Enabled());

    TCronEvent *bounded = cron.Add(QStringLiteral("bounded"), QStringLiteral("0 * * * *"), TCronNotifyProc());
    bounded->SetValidTo(At("2026-12-14 12:30:00"));
    bounded->Run();
    // The ticks run from 10:00:00 to 12:59:59 and fire at 11:00 and 12:00. The next moment, 13:00,
    // lies beyond the end of the window, so the event is disabled without the clock having to
    // reach it.
    TickFor(3 * 3600);
    EXPECT_EQ(bounded->NumOfExecutionsPerformed(), 2u);
    EXPECT_FALSE(bounded->Enabled());
}

TEST_F(CronScheduler, PlanWithoutFutureMomentLeavesTheEventDisabled)
{
    SetNow("2026-12-14 10:00:00");
    // One plan names a date that does not exist, the other a year that has passed.
    for (const char *plan : {"0 0 31 2 *", "0 0 * * * 2020"}) {
        SCOPED_TRACE(plan);
        EXPECT_FALSE(
            cron.Add(QStringLiteral("never"), QString::fromUtf8(plan), TCronNotifyProc())->Run()->Enabled());
    }
}

TEST_F(CronScheduler, EventsAreObjectsInAListServedInOrder)
{
    SetNow("2026-12-14 10:00:00");
    std::vector<QString> order;
    const auto record = [&order](TCronEvent &e) { order.push_back(e.Name()); };
    TCronEvent *first = cron.Add(QStringLiteral("twin"), QStringLiteral("* * * * * * *"), record)->Run();
    TCronEvent *second = cron.Add(QStringLiteral("twin"), QStringLiteral("* * * * * * *"), record)->Run();
    TCronEvent *third = cron.Add(QStringLiteral("third"), QStringLiteral("* * * * * * *"), record)->Run();
    // Three ticks cover only one firing of each event because firings are two seconds apart, so
    // the order shows a single round through the list. The two events named "twin" are both
    // served: a name need not be unique.
    TickFor(3);
    EXPECT_EQ(order, (std::vector<QString>{u"twin"_qs, u"twin"_qs, u"third"_qs}));

    EXPECT_EQ(cron.IndexOf(second), 1);
    EXPECT_TRUE(cron.Delete(second));
    EXPECT_EQ(cron.Count(), 2);
    EXPECT_EQ(cron.IndexOf(first), 0);
    EXPECT_EQ(cron.IndexOf(third), 1);
    EXPECT_FALSE(cron.Delete(-1));
    EXPECT_FALSE(cron.Delete(2));
    TCron other([] { return std::int64_t{0}; });
    // The event has the name of one in this list but belongs to another scheduler. Deletion goes
    // by the object, so nothing is removed here.
    EXPECT_FALSE(cron.Delete(other.Add(QStringLiteral("twin"))));
    EXPECT_EQ(&cron.GetEvents(1), third);
    try {
        cron.GetEvents(cron.Count());
        ADD_FAILURE() << "no error";
    } catch (const EError &error) {
        EXPECT_EQ(error.Message(), u"Argument out of range");
    }
    cron.Clear();
    EXPECT_EQ(cron.Count(), 0);
}

TEST_F(CronScheduler, HandlerMayDeleteEventsDuringTheTick)
{
    SetNow("2026-12-14 10:00:00");
    int laterCalls = 0;
    // Clears the list from inside a handler, which also removes the event being served. The second
    // event is due in the same tick and must not be called any more.
    cron.Add(QStringLiteral("deleter"), QStringLiteral("* * * * * * *"),
             [this](TCronEvent &) { cron.Clear(); })
        ->Run();
    cron.Add(QStringLiteral("later"), QStringLiteral("* * * * * * *"),
             [&laterCalls](TCronEvent &) { ++laterCalls; })
        ->Run();
    TickFor(3);
    EXPECT_EQ(cron.Count(), 0);
    EXPECT_EQ(laterCalls, 0);
}

TEST_F(CronScheduler, FailedPlanChangeKeepsThePlanInForce)
{
    SetNow("2026-12-14 10:00:00");
    std::vector<TMoment> firings;
    TCronEvent *event =
        cron.Add(QStringLiteral("noon"), QStringLiteral("0 12 * * *"), Recorder(firings))->Run();
    EXPECT_THROW(event->SetEventPlan(QStringLiteral("30 11 1,,2")), ERangeError);
    // The same text must fail again, so a rejected plan may not be remembered as the current one.
    EXPECT_THROW(event->SetEventPlan(QStringLiteral("30 11 1,,2")), ERangeError);
    EXPECT_EQ(event->EventPlan(), u"0 12 * * *");
    EXPECT_TRUE(event->Enabled());
    EXPECT_EQ(event->NextSchedule(), At("2026-12-14 12:00:00"));
    // The ticks run from 11:30:00 to 12:00:59. They pass 11:30, the time in the valid front part
    // of the rejected plan, and then noon, so a plan taken over in part would show as an
    // additional or a missing firing.
    SetNow("2026-12-14 11:30:00");
    TickFor(31 * 60);
    EXPECT_EQ(firings, Moments({"2026-12-14 12:00:00"}));

    // A disabled event is rescheduled by a new plan but does not fire.
    event->Stop();
    event->SetEventPlan(QStringLiteral("0 13 * * *"));
    EXPECT_EQ(event->NextSchedule(), At("2026-12-14 13:00:00"));
    EXPECT_FALSE(event->Enabled());
    SetNow("2026-12-14 12:59:59");
    TickFor(5);
    EXPECT_EQ(firings.size(), 1u);
}

TEST_F(CronScheduler, HandlerErrorIsReportedEndsTheTickAndTheTimerGoesOn)
{
    QTemporaryDir dir;
    const QString logFile = dir.filePath(QStringLiteral("general.log"));
    ASSERT_EQ(Log::Logger.Open(logFile, Platform::LockedOpenMode::Empty), u"");
    SetNow("2026-12-14 10:00:00");
    std::vector<TMoment> firings;
    TCronEvent *failing = cron.Add(QStringLiteral("failing"), QStringLiteral("* * * * *"),
                                   [](TCronEvent &) { throw EError(QStringLiteral("handler broke")); });
    TCronEvent *other = cron.Add(QStringLiteral("other"), QStringLiteral("* * * * *"), Recorder(firings));
    failing->Run();
    other->Run();
    // Both events are due at this tick. The failing one comes first and its error ends the tick,
    // so the other has not fired yet, while the failing one's count and next moment were already
    // brought up to date.
    SetNow("2026-12-14 10:01:00");
    EXPECT_NO_THROW(cron.TimerTimer());
    EXPECT_EQ(failing->NumOfExecutionsPerformed(), 1u);
    EXPECT_EQ(failing->NextSchedule(), At("2026-12-14 10:02:00"));
    EXPECT_TRUE(firings.empty());
    // The failing event now waits for 10:02, which lets the tick get to the other one, still due
    // since 10:01.
    SetNow("2026-12-14 10:01:01");
    cron.TimerTimer();
    EXPECT_EQ(firings, Moments({"2026-12-14 10:01:01"}));
    EXPECT_TRUE(cron.Timer().isActive());

    // Stopped so that the second error can come only from the other event. That error does not
    // derive from EError and must be caught and logged as well.
    failing->Stop();
    other->SetOnScheduleProc([](TCronEvent &) { throw std::runtime_error("not ours"); });
    SetNow("2026-12-14 10:02:00");
    EXPECT_NO_THROW(cron.TimerTimer());
    Log::Logger.Close();

    QFile file(logFile);
    // Opened without QIODevice::Text, which would turn the "\r\n" that the checks look for into
    // "\n".
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    EXPECT_EQ(log.count(QStringLiteral("| ERROR")), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("| Object: failing\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("| Reason: handler broke\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("| Object: other\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("| Reason: not ours")));
}

TEST_F(CronScheduler, BoundMethodHandlerIsCalledBeforeTheClosure)
{
    struct Listener
    {
        std::vector<QString> *calls;
        void OnFire(TCronEvent &Sender) { calls->push_back(Sender.Name() + QStringLiteral(" method")); }
    };
    std::vector<QString> calls;
    Listener listener{&calls};
    SetNow("2026-12-14 10:00:00");
    // The event can hold two handlers side by side, a member function bound to an object and a
    // closure. Setting the closure later does not replace the method, and one firing calls both.
    TCronEvent *event = cron.Add(QStringLiteral("both"), QStringLiteral("* * * * *"),
                                 TCronNotifyEvent(&listener, &Listener::OnFire));
    event->SetOnScheduleProc(
        [&calls](TCronEvent &Sender) { calls.push_back(Sender.Name() + QStringLiteral(" closure")); });
    event->Run();
    // The 61st tick falls on 10:01:00, so the plan fires exactly once.
    TickFor(61);
    EXPECT_EQ(calls, (std::vector<QString>{u"both method"_qs, u"both closure"_qs}));
}

TEST(CronTimer, RunsOnceASecondFromConstructionAndDrivesTheTick)
{
    // Uses the default clock and the real timer. An event without a parsed plan matches any
    // second, so it is due within seconds; the 30 seconds below are only an upper bound, and
    // qWaitFor runs the event loop that the timer needs.
    TCron cron;
    EXPECT_TRUE(cron.Timer().isActive());
    EXPECT_EQ(cron.Timer().interval(), 1000);
    int calls = 0;
    cron.Add(QStringLiteral("any"))->Run()->SetOnScheduleProc([&calls](TCronEvent &) { ++calls; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 30000));
}

// Plans name wall-clock times: across a change of the clocks, now jumps or repeats and the plan's
// moments stay where the wall clock names them.
class CronSchedulerBerlin : public CronScheduler
{
protected:
    CronSchedulerBerlin() : CronScheduler("Europe/Berlin") {}
};

TEST_F(CronSchedulerBerlin, MomentInTheSkippedHourFiresOnceWhenTheClockJumpsPastIt)
{
    // 2027-03-28: at 01:00 UTC the clocks go from 02:00 to 03:00.
    SetNow("2027-03-27 11:00:00");
    std::vector<TMoment> firings;
    TCronEvent *event =
        cron.Add(QStringLiteral("night"), QStringLiteral("30 2 * * *"), Recorder(firings))->Run();
    EXPECT_EQ(event->NextSchedule(), At("2027-03-28 02:30:00"));
    SetNow("2027-03-28 00:59:58");
    // The ticks read 01:59:58, 01:59:59 and then 03:00:00 local time. The wall clock never shows
    // 02:30, but at 03:00:00 that moment has passed, so the event fires there and records the
    // actual time.
    TickFor(3);
    EXPECT_EQ(firings, Moments({"2027-03-28 03:00:00"}));
    EXPECT_EQ(event->NextSchedule(), At("2027-03-29 02:30:00"));
}

TEST_F(CronSchedulerBerlin, RepeatedHourIsWaitedThrough)
{
    // 2027-10-31: at 01:00 UTC the clocks go from 03:00 back to 02:00.
    SetNow("2027-10-31 00:00:00");
    std::vector<TMoment> daily, minutely;
    cron.Add(QStringLiteral("daily"), QStringLiteral("30 2 * * *"), Recorder(daily))->Run();
    cron.Add(QStringLiteral("minutely"), QStringLiteral("* * * * *"), Recorder(minutely))->Run();
    // From 00:00 UTC these ticks cover 02:00 to 02:59 in summer time, the same hour again in
    // winter time, and 03:00 to 03:29.
    TickFor(150 * 60);
    // The second 02:30 finds the event waiting for the next day's.
    EXPECT_EQ(daily, Moments({"2027-10-31 02:30:00"}));
    // 02:01 to 02:59 summer time, then nothing until the wall clock reaches 03:00, an hour later, and
    // 03:00 to 03:29 winter time.
    ASSERT_EQ(minutely.size(), 59u + 30u);
    EXPECT_EQ(minutely[58], At("2027-10-31 02:59:00"));
    EXPECT_EQ(minutely[59], At("2027-10-31 03:00:00"));
    EXPECT_EQ(minutely.back(), At("2027-10-31 03:29:00"));
}

} // namespace
} // namespace Tarn::Cron
