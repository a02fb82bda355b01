#pragma once

// The verbs of the dispatcher: the state reports, the tray's menu-item, project and profile commands
// and the console, list and shutdown commands.

namespace Tarn::API {

// Registers the status report, the task, project, addon and module tables, the menu-item, project
// switching and profile commands, "DeriREV/...", the JSON lists and "OffAllModules" with the
// dispatcher. Start-up calls it once. Main thread. The tray's part
// of "DeriREV/update_menu" and "DeriREV/update_node" goes to the registered tray (runtime/tray.h).
void RegisterApiVerbs();

} // namespace Tarn::API
