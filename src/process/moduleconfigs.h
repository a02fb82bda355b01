#pragma once

// The configuration files of the module's active profile, generated anew at every start and
// initialisation.

namespace Tarn::Launcher {

struct StartTaskRecord;

// Generates every file of the profile's configs; the first failure is reported and ends the stage.
bool GenerateModuleConfigs(StartTaskRecord &task);

} // namespace Tarn::Launcher
