#include "process/launcher.h"

#include "process/domainlogs.h"
#include "process/modulecerts.h"
#include "process/moduleconfigs.h"
#include "process/modulelaunch.h"
#include "process/startaddresses.h"
#include "process/startfolders.h"
#include "process/starttask.h"

#include <memory>

namespace Tarn::Launcher {

namespace {

void RunStages(StartTaskRecord &task)
{
    if (!CleanFolders(task) || !CreateWorkFolders(task) || !CollectAddresses(task))
        return;
    if (task.in.ssl_auto_cert && !MakeModuleCertificate(task))
        return;
    if (!GenerateModuleConfigs(task) || !WalkDomains(task))
        return;
    LaunchAndWait(task);
}

} // namespace

std::function<void()> Start(StartInputs inputs)
{
    auto captured = std::make_shared<const StartInputs>(std::move(inputs));
    return [captured]() {
        StartTaskRecord task{*captured, {}, {}, {}, {}, {}};
        // The command waits for its error or done, so nothing may end the task unreported.
        try {
            RunStages(task);
        } catch (const std::exception &error) {
            Report(task, QString(), Plain(QString::fromUtf8(error.what())),
                   LangKey("err_failed_to_start_module"));
        }
    };
}

} // namespace Tarn::Launcher
