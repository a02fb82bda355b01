#include "api/apiverbs.h"

#include "api/addontables.h"
#include "api/consolecommands.h"
#include "api/dispatcher.h"
#include "api/listcommands.h"
#include "api/moduletables.h"
#include "api/projecttables.h"
#include "api/shutdowncommands.h"
#include "api/statusreport.h"
#include "api/tasktables.h"
#include "core/assocarrays.h"

namespace Tarn::API {

void RegisterApiVerbs()
{
    SetVerbHandler(ApiVerb::Status, StatusReport);
    SetVerbHandler(ApiVerb::Tasks, TaskTable);
    SetVerbHandler(ApiVerb::Projects, ProjectTable);
    SetVerbHandler(ApiVerb::Addons, AddonTable);
    SetVerbHandler(ApiVerb::Modules, ModuleTable);
    SetVerbHandler(ApiVerb::DeriREV, DeriREVCommand);
    SetVerbHandler(ApiVerb::GetProjects, ProjectsList);
    SetVerbHandler(ApiVerb::GetModules, ModulesList);
    SetVerbHandler(ApiVerb::OffAllModules, OffAllModules);
}

} // namespace Tarn::API
