/*
 * Fires named events by their plans from a repeating timer. Each tick walks the list in TimerTimer
 * and calls checkTimer on the enabled events, which compares the clock with the next moment,
 * updates the event's state and then calls its handlers. The scheduler passes its own clock to the
 * events it creates, so one replaced clock drives them all.
 */
#include "tasks/cron.h"

#include "core/error.h"
#include "core/log.h"

#include <QTimer>
#include <utility>

namespace Tarn::Cron {

namespace {

constexpr int TickIntervalMs = 1000;

// An ERROR block in the general log: the event as Object, the exception's text as Reason.
void ReportHandlerError(const TCronEvent &event, const QString &reason)
{
    Log::ErrLog(QString(), QString(), event.Name(), reason, QStringLiteral("Scheduled event handler failed"));
}

} // namespace

TCron::TCron(TCronClock clock) : fClock(std::move(clock)), fTimer(std::make_unique<QTimer>())
{
    fTimer->setInterval(TickIntervalMs);
    // The timer is also the context object, so the connection ends with it and the captured this
    // is not used after the scheduler is gone.
    QObject::connect(fTimer.get(), &QTimer::timeout, fTimer.get(), [this] { TimerTimer(); });
    fTimer->start();
}

TCron::~TCron()
{
    Clear();
}

TCronEvent *TCron::Add(const QString &aName)
{
    auto event = std::make_shared<TCronEvent>(fClock);
    event->SetName(aName);
    fItems.push_back(event);
    // The list owns the event. The pointer survives growth of the list, since only the shared
    // pointers move, but not Delete or Clear unless a tick still holds the event.
    return event.get();
}

TCronEvent *TCron::Add(const QString &aName, const QString &aEventPlan, TCronNotifyEvent aOnScheduleEvent)
{
    TCronEvent *event = Add(aName);
    event->SetEventPlan(aEventPlan);
    event->SetOnScheduleEvent(std::move(aOnScheduleEvent));
    return event;
}

TCronEvent *TCron::Add(const QString &aName, const QString &aEventPlan, TCronNotifyProc aOnScheduleEvent)
{
    TCronEvent *event = Add(aName);
    event->SetEventPlan(aEventPlan);
    event->SetOnScheduleProc(std::move(aOnScheduleEvent));
    return event;
}

bool TCron::Delete(int index)
{
    if (index < 0 || index >= Count()) {
        return false;
    }
    fItems.erase(fItems.begin() + index);
    return true;
}

bool TCron::Delete(const TCronEvent *event)
{
    // An unknown or null event gives index -1, which the other overload rejects with false.
    return Delete(IndexOf(event));
}

int TCron::IndexOf(const TCronEvent *event) const
{
    for (int i = 0; i < Count(); ++i) {
        if (fItems[static_cast<std::size_t>(i)].get() == event) {
            return i;
        }
    }
    return -1;
}

void TCron::Clear()
{
    fItems.clear();
}

TCronEvent &TCron::GetEvents(int index) const
{
    if (index < 0 || index >= Count()) {
        throw EError(QStringLiteral("Argument out of range"));
    }
    return *fItems[static_cast<std::size_t>(index)];
}

void TCron::TimerTimer()
{
    // The count is taken once, so events that a handler appends wait for the next tick. Indexes
    // are used because such changes would invalidate iterators.
    const int count = Count();
    // A handler may shorten the list; positions past its end are skipped.
    for (int i = 0; i < count && i < Count(); ++i) {
        const std::shared_ptr<TCronEvent> event = fItems[static_cast<std::size_t>(i)];
        if (!event->Enabled()) {
            continue;
        }
        try {
            event->checkTimer();
        } catch (const EError &error) {
            ReportHandlerError(*event, error.Message());
            return;
        } catch (const std::exception &error) {
            ReportHandlerError(*event, QString::fromUtf8(error.what()));
            return;
        } catch (...) {
            ReportHandlerError(*event, QStringLiteral("Unknown exception"));
            return;
        }
    }
}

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
    // The same text does not reschedule. After a change of ValidFrom or ValidTo alone,
    // ResetSchedule has to be called for the new bounds to count.
    if (Value == fEventPlan) {
        return;
    }
    // A plan that fails half-way must not replace the one in force.
    auto plan = std::make_unique<TCronSchedulePlan>();
    plan->Parse(Value);
    fScheduler = std::move(plan);
    fEventPlan = Value;
    // The execution count is kept, so firings under the old plan count towards the new plan's
    // limit.
    ResetSchedule();
}

void TCronEvent::SetEnabled(bool Value)
{
    if (Value == fEnabled) {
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
    fEnabled = true;
    fNumOfExecutions = 0;
    // Must be cleared before ResetSchedule, which would otherwise search from the old firing and
    // not from now.
    fLastExecutionTime = TMoment();
    ResetSchedule();
    return this;
}

void TCronEvent::Stop()
{
    fEnabled = false;
}

void TCronEvent::ResetSchedule()
{
    // After a firing at 12:00:00.400 the search is given 12:00:01.400, a second past the one that
    // just fired.
    const TMoment base = (fLastExecutionTime.IsSet() ? fLastExecutionTime : Now()).AddSeconds(1);
    if (!fScheduler->FindNextScheduleDate(base, fNextSchedule, fValidFrom, fValidTo)) {
        // This also happens inside Run, so an event can be disabled again when Run returns.
        Stop();
    }
}

void TCronEvent::checkTimer()
{
    const TMoment now = Now();
    // A late tick still fires, but only once: the next moment is sought from now, so moments
    // missed in between are not made up.
    if (now < fNextSchedule) {
        return;
    }
    ++fNumOfExecutions;
    fLastExecutionTime = now;
    const std::uint32_t limit = fScheduler->ExecutionLimit();
    // 0 means no limit. With a limit of 3 the third firing stops the event, yet its handlers still
    // run below.
    if (limit != 0 && fNumOfExecutions >= limit) {
        Stop();
    }
    if (fEnabled) {
        ResetSchedule();
    }
    // Count, stop and next moment are in place before any handler looks at the event. The handlers are
    // called through copies, so a handler that replaces itself is not destroyed while it runs.
    if (const TCronNotifyEvent handler = fOnScheduleEvent) {
        handler(*this);
    }
    // Read only after the first handler returns, so a closure set by that handler already runs in
    // this firing; an exception from it skips this call.
    if (const TCronNotifyProc handler = fOnScheduleProc) {
        handler(*this);
    }
}

} // namespace Tarn::Cron
