// The demo project's every-minute task on a copy of the demo installation: it is registered, its
// process runs in the project folder, the scheduler log and the tool's task table show the run.

#include "e2efixture.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Tarn::E2E;

namespace {

constexpr int StartTimeout = 30000;
// Registration one second after start-up, then the next whole minute, up to two seconds late.
constexpr int FirstRunTimeout = 120000;

const QString Stamp = QStringLiteral("\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] ");
const QString Date = QStringLiteral("(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)");

TEST(E2ETasks, TheDemoTaskRunsEveryMinuteAndTheToolShowsItsRun)
{
    TInstallationCopy copy;
    ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
    const QString systemDat = QString::fromUtf8(copy.Read("system/system.dat"));
    ASSERT_TRUE(systemDat.contains("tasks_timeout  = 15"));
    ASSERT_TRUE(copy.Write("system/system.dat",
                           QString(systemDat).replace("tasks_timeout  = 15", "tasks_timeout  = 1").toUtf8()));
    const QString schedulerLog = copy.Path("logs/scheduler.log");

    TRunningProgram program(copy.Program());
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitForText(schedulerLog, "[demo.test] Task \"stamp\" next run: ", StartTimeout))
        << ReadText(schedulerLog).toStdString() << program.ErrorOutput().toStdString();
    ASSERT_TRUE(program.WaitForText(copy.Path("home/demo/task-runs.log"), "\n", FirstRunTimeout))
        << ReadText(schedulerLog).toStdString();

    const QRegularExpressionMatch run =
        QRegularExpression("^" + Stamp + "\\[demo\\.test\\] Task \"stamp\" last run: " + Date +
                               ", next run: " + Date + "\\r?$",
                           QRegularExpression::MultilineOption)
            .match(ReadText(schedulerLog));
    ASSERT_TRUE(run.hasMatch()) << ReadText(schedulerLog).toStdString();
    EXPECT_TRUE(run.captured(1).endsWith(":00")) << "a five-field plan fires at second 0";
    const QString errors = ErrorReports(ReadText(schedulerLog));
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();

    const auto [code, table] = Cvn(copy, {"tasks"});
    EXPECT_EQ(code, 0) << table.toStdString();
    EXPECT_TRUE(QRegularExpression("stamp\\s+" + QRegularExpression::escape(run.captured(1)) + "\\s+" + Date)
                    .match(table)
                    .hasMatch())
        << "the row shows the last and the next run: " << table.toStdString();

    EXPECT_EQ(Cvn(copy, {"exit"}).first, 0);
    EXPECT_TRUE(program.WaitForExit(StartTimeout));
}

} // namespace
