#pragma once

#include "tasks/cronclock.h"
#include "tasks/cronmoment.h"
#include "tasks/cronscheduleplan.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace Tarn::Cron {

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

    const QString &EventPlan() const { return FEventPlan; }
    // Parses Value into a new plan and reschedules. On a parse error (EConvertError, ERangeError) the
    // event keeps its previous plan text, plan and schedule, and Enabled does not change.
    void SetEventPlan(const QString &Value);
    TMoment NextSchedule() const { return fNextSchedule; }
    const QString &Name() const { return FName; }
    void SetName(const QString &Value) { FName = Value; }
    TMoment LastExecution() const { return fLastExecutionTime; }
    std::int32_t Tag() const { return FTag; }
    void SetTag(std::int32_t Value) { FTag = Value; }
    void *UserData() const { return FUserData; }
    void SetUserData(void *Value) { FUserData = Value; }
    const std::shared_ptr<void> &UserDataInterface() const { return FUserDataInterface; }
    void SetUserDataInterface(std::shared_ptr<void> Value) { FUserDataInterface = std::move(Value); }
    const TCronNotifyEvent &OnScheduleEvent() const { return FOnScheduleEvent; }
    void SetOnScheduleEvent(TCronNotifyEvent Value) { FOnScheduleEvent = std::move(Value); }
    const TCronNotifyProc &OnScheduleProc() const { return FOnScheduleProc; }
    void SetOnScheduleProc(TCronNotifyProc Value) { FOnScheduleProc = std::move(Value); }
    bool Enabled() const { return FEnabled; }
    // True runs the event afresh (Run), false stops it (Stop); the same value changes nothing.
    void SetEnabled(bool Value);
    std::uint64_t NumOfExecutionsPerformed() const { return fNumOfExecutions; }
    TMoment ValidFrom() const { return FValidFrom; }
    void SetValidFrom(TMoment Value) { FValidFrom = Value; }
    TMoment ValidTo() const { return FValidTo; }
    void SetValidTo(TMoment Value) { FValidTo = Value; }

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
    QString FEventPlan;
    QString FName;
    TCronNotifyEvent FOnScheduleEvent;
    std::int32_t FTag = 0;
    void *FUserData = nullptr;
    std::shared_ptr<void> FUserDataInterface;
    bool FEnabled = false;
    TMoment fNextSchedule;
    TMoment FValidFrom;
    TMoment FValidTo;
    TCronNotifyProc FOnScheduleProc;
    std::uint64_t fNumOfExecutions = 0;
    TMoment fLastExecutionTime;
};

} // namespace Tarn::Cron
