/*
 * Builds the console table of scheduled tasks as one string and appends it to the text already in
 * the entry's `result`. TaskTable first has CountGroups refill App['tcats'] from App['tasks'],
 * then prints a line per project and under it the tasks whose project has that name. The recount
 * has to come first, because the stored group size is what tells Row that a task closes its group.
 */
#include "api/tasktables.h"
#include "runtime/lang.h"

#include "api/consolereply.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "platform/process.h"

#include <QLocale>

namespace Tarn::API {

using namespace Console;

namespace {

// The titles in upper case, by the rules of the user's locale.
QString UpperHeading()
{
    const QLocale locale;
    QStringList titles;
    for (const auto &[key, width] :
         {std::pair{"task", 44}, std::pair{"task_table_last", 20}, std::pair{"task_table_next", 19},
          std::pair{"modules_status", 11}, std::pair{"task_table_limit", 13}}) {
        titles << Left(locale.toUpper(Lang(key)), width);
    }
    return Columns(titles);
}

// The tests run by precedence: a defect hides every other state, and a live process handle comes
// before the enabled flag, so a task switched off while it still runs shows as running. The
// stopped flag matters only for an enabled task.
QString StateCell(TAssoc &task)
{
    const bool enabled = task["enabled"].Val().ToBool();
    if (task["defected"].Val().ToBool()) {
        return Cell(Colour::Red, Lang("status_error"), 11);
    }
    if (task["handle"].Val().ToUInt64() != Platform::NoProcess) {
        return Cell(Colour::Green, Lang("task_table_running"), 11);
    }
    if (enabled && !task["stopped"].Val().ToBool()) {
        return Cell(Colour::Green, Lang("task_table_enabled"), 11);
    }
    if (enabled) {
        return Cell(Colour::Grey, Lang("task_table_stop_by_limit"), 11);
    }
    return Cell(Colour::Grey, Lang("task_table_disabled"), 11);
}

QString Row(TAssoc &task, bool last)
{
    const QString lastTime = task["last_time"].Val().ToString();
    const QString lastCell =
        lastTime.isEmpty() ? Cell(Colour::Grey, Lang("task_table_init"), 20) : Left(lastTime, 20);
    const qint64 maxRuns = task["max_runs"].Val().ToInt64();
    const QString limitCell = maxRuns == 0 ? BlankCell(13) : Left(QString::number(maxRuns), 13);
    // The name cell is 40 wide against 44 in the heading, which leaves room for the tree glyph
    // before it.
    return CrLf + TreeGlyph(last) +
           Columns({Left(task["name"].Val().ToString(), 40), lastCell,
                    Left(task["next_time"].Val().ToString(), 19), StateCell(task), limitCell});
}

// App['tcats'] anew: one child per project with the number of its tasks.
void CountGroups(TAssoc &tasks, TAssoc &groups)
{
    // Without this, repeated calls would add to the old counts and projects whose tasks are gone
    // would keep a group.
    groups.Clear();
    for (const Variant &key : tasks.AscKeys()) {
        const Variant project = tasks[key]["project"].Val();
        if (groups.IsSet(project)) {
            groups[project].SetVal(groups[project].Val().ToInt64() + 1);
        } else {
            groups.Add(project, qint64(1));
        }
    }
}

} // namespace

void TaskTable(std::int64_t, TAssoc &entry, const QStringList &)
{
    TAssoc &tasks = (*App)["tasks"];
    TAssoc &groups = (*App)["tcats"];
    CountGroups(tasks, groups);
    const AssocArrays::TAssocKeys taskKeys = tasks.AscKeys();
    QString section = UpperHeading() + RuleLine();
    for (const Variant &project : groups.AscKeys()) {
        const qint64 size = groups[project].Val().ToInt64();
        const QString name = project.ToString();
        section += CrLf + Cell(Colour::Cyan, name, 44);
        qint64 row = 0;
        for (const Variant &key : taskKeys) {
            TAssoc &task = tasks[key];
            if (task["project"].Val().ToString() == name) {
                // The row number is raised before the comparison: with a size of 3, rows 1 and 2
                // pass false and row 3 passes true.
                section += Row(task, ++row == size);
            }
        }
    }
    entry["result"].SetVal(entry["result"].Val().ToString() + section);
}

} // namespace Tarn::API
