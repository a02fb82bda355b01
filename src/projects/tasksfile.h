#pragma once

// A project's tasks.ini: one section per domain, one key per task whose value is the plan (minute,
// hour, day of month, month, day of week), the run limit, the switch and the command, separated by
// single blanks. Each task becomes a record of App['tasks'] under "<domain key> - <task name>".

#include <QString>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::Projects {
using AssocArrays::TAssoc;

// What a task line declares, as its record keeps it.
struct TTaskDefinition
{
    QString Project; // the domain key
    QString Name;
    QString Plan; // the five cron fields
    int MaxRuns = 0;
    bool Enabled = true;
    QString Command;
    QString StartDirectory;
};

// Adds the record "<Project> - <Name>" to App['tasks'] (given as tasks) in the form the task runner
// and the task table read: not defective, no process, never run.
TAssoc &AddTaskRecord(TAssoc &tasks, const TTaskDefinition &definition);

// True when every item of the five plan fields has a form the cron scheduler can run: "*", a number,
// a range "a-b", or "*" or a range with a step "/n" above 0.
bool IsSchedulablePlan(const QString &plan);

// Reads TasksFile into App['tasks'] when it exists and the task scheduler is on; tasks of domains that
// are not loaded or are switched off, and tasks already known, are passed over. Every problem is
// reported in the scheduler log. Main thread.
void ReadTasksFile(const QString &TasksFile);

} // namespace Tarn::Projects
