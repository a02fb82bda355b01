#pragma once

// The environment an addon defines: its [environment] section, expanded, and the console lines that set
// and clear it, followed by the program-wide variables it does not define itself.

#include <QString>

namespace Tarn {
class TMemIniFile;
namespace AssocArrays {
class TAssoc;
}
} // namespace Tarn

namespace Tarn::Init {

// Fills environment (upper-case name = value), environment_cmd and environment_cmd_clear of the addon's
// record from its descriptor. Raises what Cfg raises. Main thread.
void BuildAddonEnvironment(const QString &addon, const TMemIniFile &descriptor, AssocArrays::TAssoc &record);

} // namespace Tarn::Init
