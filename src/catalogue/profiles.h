#pragma once

// Module profiles: config/<module>/<profile>/settings.ini read into a ProfileRecord under
// App['modules'][module]['profiles'][profile], with "auto" and "system" values resolved, booleans, sizes
// and durations converted and commands, folders and template sections expanded.

#include <QString>

namespace Tarn::Catalogue {

// Loads one profile, or reports it in the general log and leaves no record of it. The module's record
// must exist with a profiles node that does not hold ProfileName; the program settings, the prepared
// environment, the addons and the language texts must be loaded. Main thread.
void Initialize(const QString &ModuleName, const QString &ProfileName);

} // namespace Tarn::Catalogue
