#include "process/stoptask.h"
#include "runtime/lang.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/utils_system.h"
#include "platform/process.h"
#include "process/modulestate.h"
#include "process/proctree.h"

#include <limits>

namespace Tarn::Stopper {

namespace {

constexpr qint64 RecheckMs = 500;

Platform::ProcessHandle TaskHandle(TAssoc &tasks, const Variant &key)
{
    return tasks.IsSet(key) ? ProcessController::HandleOf(tasks[key]) : Platform::NoProcess;
}

} // namespace

void StopTask()
{
    if (!App || !App->IsSet("tasks") || (*App)["tasks"].Count() == 0) {
        return;
    }
    TAssoc &tasks = (*App)["tasks"];
    for (const Variant &key : tasks.AscKeys()) {
        const Platform::ProcessHandle handle = TaskHandle(tasks, key);
        if (handle == Platform::NoProcess || handle > std::numeric_limits<pid_t>::max()) {
            continue;
        }
        // While the record holds the handle the task's child is not reaped, so the pid is its own.
        const std::optional<TProcessRef> process = IdentifyProcess(quint32(handle));
        if (!process || TerminateTree(*process)) {
            continue;
        }
        // The task's own thread resets the handle through the main thread, which keeps serving meanwhile.
        Utils::Process_Sleep(RecheckMs, QString());
        if (App && App->IsSet("tasks") && TaskHandle((*App)["tasks"], key) != Platform::NoProcess) {
            Log::ErrLog(QString(), QString(), QStringLiteral("PID ") + QString::number(process->Pid),
                        QString(), Lang(QStringLiteral("err_task_could_not_stop")));
        }
    }
}

} // namespace Tarn::Stopper
