/*
 * Checks what becomes of an exception thrown in a task on a pool thread. RunPoolTask catches it
 * and has it reported on the main thread, so the tests serve events there while the task runs. If
 * that report fails or the main thread takes no calls, a log line has to be left instead. Whether
 * main calls are taken is a state of the whole process, which each test must hand back as
 * accepting.
 */
#include "conditions.h"
#include "core/assocarrays.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runonmain.h"
#include "files.h"
#include "runtime/handlerguard.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace Tarn;

namespace {

class PoolTask : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(Log::Logger.Open(LogFile(), Platform::LockedOpenMode::Empty), "");
        App = std::make_unique<TAssoc>(true);
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT may leave main calls refused, which would spoil the
        // tests after it.
        AcceptMainCalls();
        App.reset();
        Log::Logger.Close();
    }

    QString LogFile() const { return dir.filePath("general.log"); }

    // Runs a task that fails with "broke" on a pool thread while this thread serves its events; true
    // once the task has returned.
    bool RunFailingTask(const TPoolFailure &report)
    {
        std::atomic<bool> returned = false;
        QThreadPool::globalInstance()->start([&] {
            RunPoolTask(
                "the task", [] { throw EError("broke"); }, report);
            // Reached only when RunPoolTask returns normally, so the flag also shows that the
            // exception did not leave it.
            returned = true;
        });
        // Waiting without serving events would keep the report, which is a call to this thread,
        // from running.
        return Testing::ServeUntil([&] { return returned.load(); }, 10000);
    }

    QTemporaryDir dir;
};

TEST_F(PoolTask, AFailureIsReportedOnTheMainThread)
{
    QString reason;
    QThread *reportedOn = nullptr;
    ASSERT_TRUE(RunFailingTask([&](const QString &text) {
        reason = text;
        reportedOn = QThread::currentThread();
    }));
    EXPECT_EQ(reason, "broke");
    EXPECT_EQ(reportedOn, QCoreApplication::instance()->thread());

    // without a report of its own, the ERROR block of the handler guard
    ASSERT_TRUE(RunFailingTask({}));
    const QString log = Testing::ReadText(LogFile());
    EXPECT_TRUE(log.contains("ERROR") && log.contains("the task") && log.contains("broke"))
        << log.toStdString();
}

TEST_F(PoolTask, AReportThatFailsOrFindsNoMainThreadLeavesALogLineAndEndsNothing)
{
    const struct
    {
        const char *name;
        bool refused;
        QString line;
    } cases[] = {
        {"the report throws", false, "the task: broke (its report failed: report broke)"},
        {"the main thread refuses", true, "the task: broke"},
    };
    for (const auto &c : cases) {
        // Empties the log, so the line looked for below must come from this case.
        ASSERT_EQ(Log::Logger.Open(LogFile(), Platform::LockedOpenMode::Empty), "");
        if (c.refused) {
            RefuseMainCalls();
        }
        bool reportRan = false;
        ASSERT_TRUE(RunFailingTask([&](const QString &) {
            reportRan = true;
            // Not an EError, so exceptions of the standard library have to be caught as well.
            throw std::runtime_error("report broke");
        })) << c.name;
        // A refused call must not run the report at all, not even on the pool thread.
        EXPECT_EQ(reportRan, !c.refused) << c.name;
        const QString log = Testing::ReadText(LogFile());
        EXPECT_TRUE(log.contains(c.line)) << c.name << "\n" << log.toStdString();
        AcceptMainCalls();
    }
}

} // namespace
