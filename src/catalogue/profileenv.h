#pragma once

// The process environment of a module profile: the environment block its process gets and the console
// lines that set and clear the same variables ({environment}, {reset_environment}).

#include <QString>

namespace Tarn {
class TMemIniFile;
namespace AssocArrays {
class TAssoc;
}
} // namespace Tarn

namespace Tarn::Init {

// Writes environment_cmd, environment_cmd_clear and environment_proc of the profile P of module M from
// the program's allowed environment, the addons of used_addons_environment and the profile's own
// [environment]; environment_proc keeps the entries the record holds from [main] in front. An addon that
// is not installed is a warning in the general log; any other failure raises. Main thread.
void Prepare_ProfileEnvironment(const QString &M, const QString &P, const TMemIniFile &store,
                                AssocArrays::TAssoc &record);

} // namespace Tarn::Init
