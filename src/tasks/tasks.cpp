#include "tasks/tasks.h"

#include "api/api.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runonmain.h"
#include "core/valuesyntax.h"
#include "platform/handover.h"
#include "platform/process.h"
#include "runtime/handlerguard.h"
#include "runtime/lang.h"
#include "runtime/processstart.h"
#include "tasks/cron.h"
#include "tasks/cronpart.h"

#include <QSet>
#include <QThreadPool>
#include <functional>

namespace Tarn::Tasks {

Cron::TCron *ChronScheduler = nullptr;

namespace {

using Cron::TCronEvent;

// Tasks handed to the pool whose run is not over yet. Until Process_Start has recorded the pid, the
// task's handle still reads "no process"; this set keeps a firing in that gap from starting a second
// copy. Main thread only.
QSet<QString> &TasksBeingStarted()
{
    static QSet<QString> tasks;
    return tasks;
}

bool TaskSchedulerOn()
{
    return Utils::IsTrueValue((*App)["settings"]["general"]["task_scheduler"].Val());
}

bool IsTaskValid(const QString &TaskName)
{
    if (!App || !App->IsSet("tasks") || !(*App)["tasks"].IsSet(TaskName)) {
        return false;
    }
    TAssoc &task = (*App)["tasks"][TaskName];
    return task.IsSet("defected") && !task["defected"].Val().ToBool();
}

bool IsProjectValid(const QString &ProjectName)
{
    if (!App || !App->IsSet("domains") || !(*App)["domains"].IsSet(ProjectName)) {
        return false;
    }
    TAssoc &domain = (*App)["domains"][ProjectName];
    return !domain["defected"].Val().ToBool() && domain["project_enabled"].Val().ToBool();
}

// The task's five fields, with its run limit as the plan's year (any), second (0) and limit fields.
QString PlanText(TAssoc &task)
{
    const QString plan = task["task_plan"].Val().ToString();
    const qint64 maxRuns = task["max_runs"].Val().ToInt64();
    return maxRuns > 0 ? plan + QStringLiteral(" * 0 ") + QString::number(maxRuns) : plan;
}

QString DateField(const char *labelKey, const QString &date)
{
    return Lang(labelKey) + QStringLiteral(": ") + date;
}

// The log trims the entry, so the line starts with the project right after the stamp's blank.
void LogTaskLine(TAssoc &task, const QString &project, const QString &dates)
{
    Log::SLog(QStringLiteral(" [%1] %2 \"%3\" %4")
                  .arg(project, Lang("task"), task["name"].Val().ToString(), dates));
}

void ReportInvalidPlan(TAssoc &task)
{
    task["defected"].SetVal(true);
    Log::SErrLog(task["start_command"].Val().ToString(), task["project"].Val().ToString(),
                 task["name"].Val().ToString(), task["task_plan"].Val().ToString(), QString(),
                 Lang("err_task_invalid_plan"));
}

// After the run of task: the report of a start that failed, the task marked defective and the tray
// icon turned to its error icons. Main thread.
void RunFinished(const QString &task, const QString &cmd, const QString &error)
{
    TasksBeingStarted().remove(task);
    if (error.isEmpty() || !App) {
        return;
    }
    Log::SErrLog(cmd, QString(), task, QString(), error, Lang("err_task_start_failed"));
    if (RunState != Running || !App->IsSet("tasks") || !(*App)["tasks"].IsSet(task)) {
        return;
    }
    (*App)["tasks"][task]["defected"].SetVal(true);
    API::CMDAdd({.api = QStringLiteral("DeriREV/update_menu")});
}

// The pool task of one run: the command hidden in the project folder, waited for; it holds copies only.
std::function<void()> TaskStart(const QString &task, const QString &cmd, const QString &dir,
                                const QString &Env)
{
    return [=] {
        RunPoolTask(
            QStringLiteral("TaskStart"),
            [&] {
                const QString error =
                    Process_Start({.Cmd = cmd, .Folder = dir, .Env = Env, .Wait = true, .Task = task});
                RunOnMain([&] { RunFinished(task, cmd, error); });
            },
            [&](const QString &reason) {
                Log::ErrLog(cmd, QString(), task, reason, Lang("err_task_start_failed"));
            });
    };
}

void OnScheduleTrigger(TCronEvent &Sender)
{
    if (!Started || RunState != Running) {
        return;
    }
    const QString key = Sender.Name();
    if (!IsTaskValid(key)) {
        return;
    }
    TAssoc &task = (*App)["tasks"][key];
    if (task["handle"].Val().ToUInt64() != Platform::NoProcess || TasksBeingStarted().contains(key)) {
        return;
    }
    const QString project = task["project"].Val().ToString();
    if (!IsProjectValid(project)) {
        Sender.SetEnabled(false);
        return;
    }

    TasksBeingStarted().insert(key);
    QThreadPool::globalInstance()->start(Platform::HandedOver(
        TaskStart(key, task["start_command"].Val().ToString(), task["start_directory"].Val().ToString(),
                  (*App)["environment_init_proc"].Val().ToString())));

    task["runs"].SetVal(task["runs"].Val().ToInt() + 1);
    // The scheduler read its clock for this firing just before it called the handler.
    const QString lastTime = ShowDate(Sender.LastExecution());
    task["last_time"].SetVal(lastTime);
    QString dates = DateField("task_last_date", lastTime);
    if (Sender.Enabled()) {
        const QString nextTime = ShowDate(Sender.NextSchedule());
        task["next_time"].SetVal(nextTime);
        dates += QStringLiteral(", ") + DateField("task_next_date", nextTime);
    } else {
        task["next_time"].SetVal(QString());
    }
    LogTaskLine(task, project, dates);
    task["stopped"].SetVal(!Sender.Enabled());
}

} // namespace

QString ShowDate(Cron::TMoment aDateTime)
{
    const Cron::TMoment::Fields f = aDateTime.Decode();
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(f.year, 4, 10, QLatin1Char('0'))
        .arg(f.month, 2, 10, QLatin1Char('0'))
        .arg(f.day, 2, 10, QLatin1Char('0'))
        .arg(f.hour, 2, 10, QLatin1Char('0'))
        .arg(f.minute, 2, 10, QLatin1Char('0'))
        .arg(f.second, 2, 10, QLatin1Char('0'));
}

void InitTasks()
{
    if (RunState != Running || !TaskSchedulerOn() || (*App)["tasks"].Count() == 0) {
        return;
    }
    TAssoc &tasks = (*App)["tasks"];
    for (const Variant &key : tasks.AscKeys()) {
        TAssoc &task = tasks[key];
        if (!task["enabled"].Val().ToBool() || task["defected"].Val().ToBool()) {
            continue;
        }
        TCronEvent *event = nullptr;
        try {
            event = ChronScheduler->Add(key.ToString(), PlanText(task),
                                        [](TCronEvent &Sender) { OnScheduleTrigger(Sender); });
        } catch (const Cron::EConvertError &) {
            ReportInvalidPlan(task);
            continue;
        } catch (const Cron::ERangeError &) {
            ReportInvalidPlan(task);
            continue;
        }
        event->Run();
        const QString nextTime = event->Enabled() ? ShowDate(event->NextSchedule()) : QString();
        task["next_time"].SetVal(nextTime);
        LogTaskLine(task, task["project"].Val().ToString(), DateField("task_next_date", nextTime));
    }
}

} // namespace Tarn::Tasks
