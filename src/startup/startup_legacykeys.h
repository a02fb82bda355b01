#pragma once

// Older names in the program's settings files, renamed at start.

#include "core/utils_encoding.h"

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::Starter {

// Old placeholders of menu files and their new names.
const Utils::TReplacements &LegacyMenuPlaceholders();

// Renames the older setting keys of every section of a settings tree (program.dat: root, sections,
// keys) to their new names, exact names only; values and everything below the keys (variable names,
// addon names) stay as they are. Where the new key exists already it wins and the old one is dropped.
// True when the tree changed.
bool RenameLegacySettingKeys(AssocArrays::TAssoc &settings);

} // namespace Tarn::Starter
