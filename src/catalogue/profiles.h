#pragma once

// Module profiles: config/<module>/<profile>/settings.ini read into a ProfileRecord under
// App['modules'][module]['profiles'][profile], with "auto" and "system" values resolved, booleans, sizes
// and durations converted and commands, folders and template sections expanded.

#include <QString>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::Catalogue {

// Loads one profile of Module (the record App['modules'][ModuleName], which the caller holds already),
// or reports it in the general log and leaves no record of it. The profiles node must not hold
// ProfileName; the program settings, the prepared environment, the addons and the language texts must be
// loaded. Main thread.
void Initialize(AssocArrays::TAssoc &Module, const QString &ModuleName, const QString &ProfileName);

} // namespace Tarn::Catalogue
