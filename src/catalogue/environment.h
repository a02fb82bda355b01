#pragma once

// The environments that the program hands to its children: the program's own, prepared once at
// start-up from the environment it inherited and from the program settings; an addon's, from its
// [environment] section; and a module profile's, for its process and its consoles.

#include <QString>

namespace Tarn {
class TMemIniFile;
namespace AssocArrays {
class TAssoc;
}
} // namespace Tarn

namespace Tarn::Env {

// Fills environment_init_proc, environment_init_array, environment_init_cmd, environment_array,
// environment and win_allowed_env_proc of App, and sets the program's own PATH to the completed one.
// Returns "" (failures of single variables are reported in the general log); a missing
// settings.modules.allowed_system_env_vars raises EError. Main thread, before any child exists.
QString Prepare_Environment();

} // namespace Tarn::Env

namespace Tarn::Catalogue {

// The environment an addon defines: its [environment] section, expanded, and the console lines that set
// and clear it, followed by the program-wide variables it does not define itself. Fills environment
// (upper-case name = value), environment_cmd and environment_cmd_clear of the addon's record from its
// descriptor. Raises what Cfg raises. Main thread.
void BuildAddonEnvironment(const QString &addon, const TMemIniFile &descriptor, AssocArrays::TAssoc &record);

// The process environment of a module profile: the environment block its process gets and the console
// lines that set and clear the same variables ({environment}, {reset_environment}). Writes
// environment_cmd, environment_cmd_clear and environment_proc of the profile P of module M from the
// program's allowed environment, the addons of used_addons_environment and the profile's own
// [environment]; environment_proc keeps the entries the record holds from [main] in front. An addon that
// is not installed is a warning in the general log; any other failure raises. Main thread.
void Prepare_ProfileEnvironment(const QString &M, const QString &P, const TMemIniFile &store,
                                AssocArrays::TAssoc &record);

} // namespace Tarn::Catalogue
