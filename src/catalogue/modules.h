#pragma once

// The module catalogue: every folder of modules/ with its descriptor corvane_data/module.ini, read once at
// start-up into App['modules'] (descriptor, user state config/<module>/module.ini and run state), with
// the category index App['mcats'] and App['var'] modules_list and all_modules. Profiles are read later,
// before each start of a module; here each module gets an empty profiles node.

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::Catalogue {

// Adds the run-state fields of a module record, as a module that has never run has them.
void AddRunState(AssocArrays::TAssoc &module);

// A module that fails a check is reported in the general log and left out. Raises EError when the
// modules folder exists but cannot be listed. Main thread, during start-up.
void InitModules();

} // namespace Tarn::Catalogue
