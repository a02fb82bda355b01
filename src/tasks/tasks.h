#pragma once

// The runner of the projects' scheduled tasks: each enabled task of App['tasks'] becomes an event of
// ChronScheduler named by its key, and each firing starts the task's command on a pool thread, keeps
// the run statistics in the task's record and writes a line to the scheduler log.

#include "tasks/cronmoment.h"

#include <QString>

namespace Tarn::Cron {
class TCron;
}

namespace Tarn::Tasks {

// The cron scheduler of the projects' tasks; start-up creates it, shutdown frees it. Main thread.
extern Cron::TCron *ChronScheduler;

// Registers the enabled, not defective tasks of App['tasks'] with ChronScheduler, in natural key
// order. Called once, by the one-shot task timer of the main window. Main thread only.
void InitTasks();

// The moment as "yyyy-mm-dd hh:nn:ss", the form of the run statistics and the log lines.
QString ShowDate(Cron::TMoment aDateTime);

} // namespace Tarn::Tasks
