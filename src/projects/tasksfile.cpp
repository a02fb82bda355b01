/*
 * Turns the lines of a project's task file into records of App['tasks']. ReadTasksFile walks the
 * sections and their keys, ReadTask cuts one value into plan, run limit, switch and command, and
 * AddTaskRecord stores them. A value with too few fields leaves no record, while one with a bad
 * plan or an empty command keeps its record, marked as defected. Within the tree, the first task
 * to take a key keeps it.
 */
#include "projects/tasksfile.h"

#include "catalogue/placeholders.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/meminifile.h"
#include "core/strutilsex.h"
#include "core/utils_text.h"
#include "core/valuesyntax.h"
#include "projects/domainrecord.h"
#include "runtime/lang.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <limits>

namespace Tarn::Projects {
namespace {

constexpr int PlanFields = 5;
constexpr int CommandField = 7;

bool IsPlanItem(const QString &item)
{
    static const QRegularExpression form(QStringLiteral("^(\\*|\\d+|\\d+-\\d+)$|^(\\*|\\d+-\\d+)/(\\d+)$"));
    const QRegularExpressionMatch match = form.match(item);
    if (!match.hasMatch())
        return false;
    // Group 3 is empty when the item has no step. Looking for one nonzero digit rejects "0" and
    // "00" without a conversion that could overflow.
    const QString step = match.captured(3);
    return step.isEmpty() || step.contains(QRegularExpression(QStringLiteral("[1-9]")));
}

// The text after the first count fields, each followed by one blank.
QString AfterFields(const QString &value, int count)
{
    // With "a b c" and a count of 2, at goes to 2, then 4, which leaves "c". The value must hold
    // at least count blanks: a failed indexOf gives -1, and adding 1 would restart at the
    // beginning.
    qsizetype at = 0;
    for (int i = 0; i < count; ++i)
        at = value.indexOf(u' ', at) + 1;
    return value.mid(at);
}

bool IsEnabledField(const QString &field)
{
    static const QStringList words{"ON", "OFF", "1", "0", "*"};
    return words.contains(field.toUpper());
}

void ReadTask(TMemIniFile &ini, const QString &section, const QString &name, const QString &projectDir)
{
    const QString key = DomainKeyOf(section);
    TAssoc &domains = (*App)["domains"];
    if (!domains.IsSet(key) || !Utils::IsTrueValue(domains[key]["project_enabled"].Val()))
        return;
    // Must be built just as AddTaskRecord builds its key, or known tasks would not be recognised.
    const QString recordKey = key + QStringLiteral(" - ") + name;
    TAssoc &tasks = (*App)["tasks"];
    if (tasks.IsSet(recordKey))
        return;
    const QString value = ini.ReadString(section, name, QString());
    if (value.isEmpty())
        return;
    // Empty parts are kept, so a doubled blank shifts every later field by one. The shortest
    // accepted value has eight parts, such as "* * * * * 0 1 run".
    const QStringList fields = value.split(u' ');
    if (fields.size() < CommandField + 1) {
        Log::SErrLog(QString(), key, recordKey, value, QString(), Lang("err_task_not_read"));
        return;
    }

    const QString plan = fields.mid(0, PlanFields).join(u' ');
    bool isNumber = false;
    // A "*" is read as 0, and text that is no number is recorded as 0 too.
    const int maxRuns = QString(fields[5]).replace(u'*', u'0').toInt(&isNumber);
    const QString enabledField = fields[6];
    const QString command =
        Trim(Env::Cfg(key, QStringLiteral("/"), AfterFields(value, CommandField), true, false));

    TAssoc &task = AddTaskRecord(tasks, {key, name, plan, isNumber ? maxRuns : 0,
                                         Utils::IniReadBool(QString(enabledField).replace(u'*', u'1')),
                                         command, projectDir});

    // The switch is judged together with the plan, so a word outside IsEnabledField's list, such
    // as "yes", is reported as an invalid plan.
    bool validPlan = IsEnabledField(enabledField) && IsSchedulablePlan(plan);
    if (!validPlan) {
        task["defected"].SetVal(true);
        Log::SErrLog(command, key, name, plan, QString(), Lang("err_task_invalid_plan"));
    }
    // Checked apart from the plan, so one task can be reported for both.
    if (command.isEmpty()) {
        task["defected"].SetVal(true);
        Log::SErrLog(QString(), key, recordKey, value, QString(), Lang("err_task_not_read"));
    }
}

} // namespace

TAssoc &AddTaskRecord(TAssoc &tasks, const TTaskDefinition &definition)
{
    TAssoc &task = tasks.Add(definition.Project + QStringLiteral(" - ") + definition.Name);
    // Count already includes the new record, so the first one gets tag 0.
    task.Add("tag", tasks.Count() - 1);
    task.Add("defected", false);
    task.Add("handle", std::numeric_limits<quint64>::max());
    task.Add("runs", 0);
    task.Add("last_time", QString());
    task.Add("next_time", QString());
    task.Add("name", definition.Name);
    task.Add("project", definition.Project);
    task.Add("stopped", false);
    task.Add("enabled", definition.Enabled);
    task.Add("start_directory", definition.StartDirectory);
    task.Add("max_runs", definition.MaxRuns);
    task.Add("task_plan", definition.Plan);
    task.Add("start_command", definition.Command);
    return task;
}

bool IsSchedulablePlan(const QString &plan)
{
    static const QRegularExpression characters(QStringLiteral("^[\\s\\d,\\-\\*/]+$"));
    if (!characters.match(plan).hasMatch())
        return false;
    const QStringList fields = plan.split(u' ');
    if (fields.size() != PlanFields)
        return false;
    // In "0,30 9-17 * * 1-5" the first field yields the items "0" and "30", and all pass. An empty
    // item, as in "1,,2", fails the plan.
    for (const QString &field : fields)
        for (const QString &item : field.split(u','))
            if (!IsPlanItem(item))
                return false;
    return true;
}

void ReadTasksFile(const QString &TasksFile)
{
    if (!QFileInfo(TasksFile).isFile() ||
        !Utils::IsTrueValue((*App)["settings"]["general"]["task_scheduler"].Val()))
        return;
    try {
        TMemIniFile ini(TasksFile);
        const QString projectDir = QFileInfo(QFileInfo(TasksFile).absolutePath()).absolutePath();
        QStringList sections;
        ini.ReadSections(sections);
        for (const QString &section : sections) {
            QStringList names;
            ini.ReadSection(section, names);
            for (const QString &name : names)
                ReadTask(ini, section, name, projectDir);
        }
    } catch (const EError &e) {
        Log::SErrLog(QString(), QString(), QString(), TasksFile, e.Message(), Lang("err_task_file_not_read"));
    }
}

} // namespace Tarn::Projects
