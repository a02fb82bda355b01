#pragma once

// The cron engine: the clock it reads, the events that fire by their plans, and the scheduler whose
// timer checks them.

#include "core/clock.h"
#include "tasks/cronmoment.h"
#include "tasks/cronscheduleplan.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace Tarn::Cron {

// The time source of the scheduler: an instant in UTC milliseconds since 1970. The scheduler reads it
// as local wall-clock time; tests pass their own so that they can set "now" without waiting.
using TCronClock = std::function<std::int64_t()>;

inline TCronClock SystemClock()
{
    return [] { return Clock::NowMs(); };
}

class TCronEvent;

// A method bound to its object; the object is not owned and must outlive the event's use of it.
class TCronNotifyEvent
{
public:
    TCronNotifyEvent() = default;
    template <class Object>
    TCronNotifyEvent(Object *object, void (Object::*method)(TCronEvent &Sender))
        : fCall([object, method](TCronEvent &Sender) { (object->*method)(Sender); })
    {
    }

    explicit operator bool() const { return static_cast<bool>(fCall); }
    void operator()(TCronEvent &Sender) const { fCall(Sender); }

private:
    std::function<void(TCronEvent &)> fCall;
};

// A closure; the event keeps it, and whatever it captured, alive as long as it refers to it.
using TCronNotifyProc = std::function<void(TCronEvent &Sender)>;

// A named plan that fires on the scheduler's tick while enabled. Moments are local wall-clock times.
class TCronEvent
{
public:
    explicit TCronEvent(TCronClock clock = SystemClock());
    TCronEvent(const TCronEvent &) = delete;
    TCronEvent &operator=(const TCronEvent &) = delete;

    const QString &EventPlan() const { return fEventPlan; }
    // Parses Value into a new plan and reschedules. On a parse error (EConvertError, ERangeError) the
    // event keeps its previous plan text, plan and schedule, and Enabled does not change.
    void SetEventPlan(const QString &Value);
    TMoment NextSchedule() const { return fNextSchedule; }
    const QString &Name() const { return fName; }
    void SetName(const QString &Value) { fName = Value; }
    TMoment LastExecution() const { return fLastExecutionTime; }
    std::int32_t Tag() const { return fTag; }
    void SetTag(std::int32_t Value) { fTag = Value; }
    void *UserData() const { return fUserData; }
    void SetUserData(void *Value) { fUserData = Value; }
    const std::shared_ptr<void> &UserDataInterface() const { return fUserDataInterface; }
    void SetUserDataInterface(std::shared_ptr<void> Value) { fUserDataInterface = std::move(Value); }
    const TCronNotifyEvent &OnScheduleEvent() const { return fOnScheduleEvent; }
    void SetOnScheduleEvent(TCronNotifyEvent Value) { fOnScheduleEvent = std::move(Value); }
    const TCronNotifyProc &OnScheduleProc() const { return fOnScheduleProc; }
    void SetOnScheduleProc(TCronNotifyProc Value) { fOnScheduleProc = std::move(Value); }
    bool Enabled() const { return fEnabled; }
    // True runs the event afresh (Run), false stops it (Stop); the same value changes nothing.
    void SetEnabled(bool Value);
    std::uint64_t NumOfExecutionsPerformed() const { return fNumOfExecutions; }
    TMoment ValidFrom() const { return fValidFrom; }
    void SetValidFrom(TMoment Value) { fValidFrom = Value; }
    TMoment ValidTo() const { return fValidTo; }
    void SetValidTo(TMoment Value) { fValidTo = Value; }

    // Enables the event with a new count and schedules it from now.
    TCronEvent *Run();
    // Disables the event; count, last firing and next moment stay.
    void Stop();
    // Schedules from the last firing, or from now; stops the event when no further moment exists.
    void ResetSchedule();
    // One tick's check: fires the event when its moment has come.
    void checkTimer();

private:
    TMoment Now() const;

    TCronClock fClock;
    std::unique_ptr<TCronSchedulePlan> fScheduler;
    QString fEventPlan;
    QString fName;
    TCronNotifyEvent fOnScheduleEvent;
    std::int32_t fTag = 0;
    void *fUserData = nullptr;
    std::shared_ptr<void> fUserDataInterface;
    bool fEnabled = false;
    TMoment fNextSchedule;
    TMoment fValidFrom;
    TMoment fValidTo;
    TCronNotifyProc fOnScheduleProc;
    std::uint64_t fNumOfExecutions = 0;
    TMoment fLastExecutionTime;
};

// The scheduler: a list of named events checked by a one-second timer on the main thread. Its timer runs
// from construction to destruction, also while the list is empty.
class TCron
{
public:
    explicit TCron(TCronClock clock = SystemClock());
    ~TCron();
    TCron(const TCron &) = delete;
    TCron &operator=(const TCron &) = delete;

    // A new disabled event with the all-any plan, appended to the list.
    TCronEvent *Add(const QString &aName);
    // The same, then the plan and the handler. A plan that does not parse throws after the event was
    // appended: it stays in the list, disabled and without the handler.
    TCronEvent *Add(const QString &aName, const QString &aEventPlan, TCronNotifyEvent aOnScheduleEvent);
    TCronEvent *Add(const QString &aName, const QString &aEventPlan, TCronNotifyProc aOnScheduleEvent);

    bool Delete(int index);
    bool Delete(const TCronEvent *event);
    int IndexOf(const TCronEvent *event) const;
    void Clear();

    int Count() const { return static_cast<int>(fItems.size()); }
    // Throws EError "Argument out of range" outside 0..Count() - 1.
    TCronEvent &GetEvents(int index) const;

    const QTimer &Timer() const { return *fTimer; }
    // One tick: every enabled event in list order, each at most once. An exception from a handler ends
    // the tick (later events wait for the next one) and is reported in the general log.
    void TimerTimer();

private:
    TCronClock fClock;
    std::unique_ptr<QTimer> fTimer;
    // Shared so that an event deleted by a handler outlives the check that called the handler.
    std::vector<std::shared_ptr<TCronEvent>> fItems;
};

} // namespace Tarn::Cron
