#include "startup/startcheck.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/utils_system.h"
#include "platform/process.h"
#include "startup/processstart.h"

#include <QDeadlineTimer>
#include <QThreadPool>
#include <atomic>
#include <csignal>
#include <memory>

namespace Tarn::Starter {

namespace {

// Process_Start shows the pid of a run in a task record; project task keys always hold " - ", so this
// one is never a project's. It exists only while the check runs.
const QString CheckRecord = QStringLiteral("startcheck");

constexpr int PollSteps = 10;
constexpr int PollIntervalMs = 200;
constexpr int WaitStepMs = 20;

Platform::ProcessHandle RecordedPid(TAssoc &record)
{
    return Platform::ProcessHandle(record["handle"].Val().ToUInt64());
}

// Runs the tool on a pool thread and waits for it while the main thread serves the API's steps;
// false when it had to be killed.
bool RunToolWithin(std::chrono::milliseconds limit)
{
    TAssoc &tasks = (*App)["tasks"];
    tasks.Remove(CheckRecord);
    TAssoc &record = tasks.Add(CheckRecord);
    record.Add("handle", Variant(Platform::NoProcess));
    const QString env = (*App)["environment_init_proc"].Val().ToString();

    // On the shared pool, like every other process the program waits for.
    const auto ended = std::make_shared<std::atomic<bool>>(false);
    QThreadPool::globalInstance()->start([ended, env, folder = root_dir] {
        try {
            Process_Start(QStringLiteral("cvn startcheck"), folder, QString(), env, true, true, CheckRecord);
        } catch (...) {
            // a start that failed is a check that was not seen
        }
        *ended = true;
    });

    const QDeadlineTimer deadline(limit);
    bool killed = false;
    while (!*ended) {
        if (!killed && deadline.hasExpired()) {
            const Platform::ProcessHandle pid = RecordedPid(record);
            if (pid != Platform::NoProcess) {
                // The tool runs in a session of its own: its process group carries its pid.
                ::kill(-pid_t(pid), SIGKILL);
                killed = true;
            }
        }
        Utils::Process_Sleep(WaitStepMs, QString());
    }
    tasks.Remove(CheckRecord);
    return !killed;
}

} // namespace

bool RunStartCheck(std::chrono::milliseconds limit)
{
    if (!RunToolWithin(limit)) {
        return false;
    }
    for (int step = 0; !Checked && step < PollSteps; ++step) {
        Utils::Process_Sleep(PollIntervalMs, QString());
    }
    return Checked;
}

} // namespace Tarn::Starter
