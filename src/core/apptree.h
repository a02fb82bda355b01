#pragma once

// How every run begins: the shape of the data tree App (its top-level nodes in the order start-up
// creates them, with their start values, and the keys that exist before the settings files are read)
// and the start values of the run flags. Start-up builds App from this table and resets the flags
// with it, and so does every test.

#include <memory>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn {
using AssocArrays::TAssoc;

// A new strict tree with every top-level node, the sections of settings and the keys of
// system_settings and menu_settings.
std::unique_ptr<TAssoc> NewAppTree();

// The catalogue lists of App['var'] before the catalogue is read: no modules, no addons.
void AddCatalogueLists(TAssoc &var);

// The run flags and counters of globals.h back at their start values, as every run begins; RunState,
// Checked and ProcessExitCode keep theirs.
void ResetRunFlags();

// The patterns that names of profiles, domains, root paths, modules and paths must match, in App['const'].
void AddNamePatterns(TAssoc &constants);

} // namespace Tarn
