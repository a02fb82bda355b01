#pragma once

#include "tasks/cronclock.h"
#include "tasks/cronevent.h"

#include <QString>
#include <memory>
#include <vector>

class QTimer;

namespace Tarn::Cron {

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
