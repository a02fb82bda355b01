#include "tasks/cronevent.h"

#include <utility>

namespace Tarn::Cron {

TCronEvent::TCronEvent(TCronClock clock)
    : fClock(std::move(clock)), fScheduler(std::make_unique<TCronSchedulePlan>())
{
}

TMoment TCronEvent::Now() const
{
    return TMoment::FromUtcMSecs(fClock());
}

void TCronEvent::SetEventPlan(const QString &Value)
{
    if (Value == FEventPlan) {
        return;
    }
    // A plan that fails half-way must not replace the one in force.
    auto plan = std::make_unique<TCronSchedulePlan>();
    plan->Parse(Value);
    fScheduler = std::move(plan);
    FEventPlan = Value;
    ResetSchedule();
}

void TCronEvent::SetEnabled(bool Value)
{
    if (Value == FEnabled) {
        return;
    }
    if (Value) {
        Run();
    } else {
        Stop();
    }
}

TCronEvent *TCronEvent::Run()
{
    FEnabled = true;
    fNumOfExecutions = 0;
    fLastExecutionTime = TMoment();
    ResetSchedule();
    return this;
}

void TCronEvent::Stop()
{
    FEnabled = false;
}

void TCronEvent::ResetSchedule()
{
    const TMoment base = (fLastExecutionTime.IsSet() ? fLastExecutionTime : Now()).AddSeconds(1);
    if (!fScheduler->FindNextScheduleDate(base, fNextSchedule, FValidFrom, FValidTo)) {
        Stop();
    }
}

void TCronEvent::checkTimer()
{
    const TMoment now = Now();
    if (now < fNextSchedule) {
        return;
    }
    ++fNumOfExecutions;
    fLastExecutionTime = now;
    const std::uint32_t limit = fScheduler->ExecutionLimit();
    if (limit != 0 && fNumOfExecutions >= limit) {
        Stop();
    }
    if (FEnabled) {
        ResetSchedule();
    }
    // Count, stop and next moment are in place before any handler looks at the event. The handlers are
    // called through copies, so a handler that replaces itself is not destroyed while it runs.
    if (const TCronNotifyEvent handler = FOnScheduleEvent) {
        handler(*this);
    }
    if (const TCronNotifyProc handler = FOnScheduleProc) {
        handler(*this);
    }
}

} // namespace Tarn::Cron
