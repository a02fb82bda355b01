#pragma once

// The environments that the program hands to its children, prepared once at start-up from the
// environment it inherited and from the program settings.

#include <QString>

namespace Tarn::Env {

// Fills environment_init_proc, environment_init_array, environment_init_cmd, environment_array,
// environment and win_allowed_env_proc of App, and sets the program's own PATH to the completed one.
// Returns "" (failures of single variables are reported in the general log); a missing
// settings.modules.allowed_system_env_vars raises EError. Main thread, before any child exists.
QString Prepare_Environment();

} // namespace Tarn::Env
