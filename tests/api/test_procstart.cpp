// The command process task: the process starts on a pool thread, the outcome reaches the entry
// through the main thread, and a failed start is recorded on the entry and in the general log.

#include "api/api.h"
#include "api/procstart.h"
#include "core/log.h"
#include "fixture.h"

using namespace Tarn;
using namespace Tarn::API;
using namespace Tarn::Testing;

namespace {

class ProcessTask : public ApiTest
{
protected:
    QString logPath;

    void SetUp() override
    {
        ApiTest::SetUp();
        (*App)["lang"].Add("err_failed_exec_command", "Failed to execute the command");
        logPath = root_dir + "/general.log";
        ASSERT_EQ(Log::Logger.Open(logPath, Platform::LockedOpenMode::Empty), QString());
    }
    void TearDown() override
    {
        Log::Logger.Close();
        ApiTest::TearDown();
    }

    // Queues a menu-item entry, hands it to the task on another thread and serves the main thread
    // until the task has ended.
    TAssoc &Run(const QString &cmd, const QString &folder, const QString &param)
    {
        const std::int64_t id = CMDAdd({.api = "MenuCommand/1"});
        Entry(id)["done"].SetVal(true);
        std::future<void> task =
            std::async(std::launch::async, ProcStart(id, {.Cmd = cmd, .Folder = folder, .Param = param}));
        ServeMainUntil(task);
        return Entry(id);
    }

    QString GeneralLog()
    {
        QFile log(logPath);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
};

TEST_F(ProcessTask, AStartedCommandFinishesItsEntryWithoutError)
{
    TAssoc &entry = Run("true", root_dir, "");
    EXPECT_TRUE(entry["delete"].Val().ToBool());
    EXPECT_FALSE(entry["error"].Val().ToBool());
    EXPECT_FALSE(GeneralLog().contains("ERROR"));
}

TEST_F(ProcessTask, AFailedStartIsRecordedOnTheEntryAndInTheLog)
{
    TAssoc &entry = Run(root_dir + "/no-such-program", root_dir, "--flag");
    EXPECT_TRUE(entry["delete"].Val().ToBool());
    EXPECT_TRUE(entry["error"].Val().ToBool());
    EXPECT_FALSE(entry["error_msg"].Val().ToString().isEmpty());
    EXPECT_EQ(entry["error_description"].Val().ToString(), "Failed to execute the command");
    EXPECT_EQ(entry["error_exit_code"].Val().ToUInt64(), 259u);
    const QString log = GeneralLog();
    EXPECT_TRUE(log.contains("ERROR")) << log.toStdString();
    EXPECT_TRUE(log.contains("\"" + root_dir + "/no-such-program\" --flag")) << log.toStdString();
}

TEST_F(ProcessTask, AnEntryRemovedMeanwhileIsLeftAlone)
{
    const std::int64_t id = CMDAdd({.api = "MenuCommand/1"});
    Queue().Remove(id);
    std::future<void> task = std::async(std::launch::async, ProcStart(id, {.Folder = root_dir}));
    ServeMainUntil(task);
    EXPECT_FALSE(Queue().IsSet(id));
}

} // namespace
