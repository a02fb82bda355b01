#pragma once

// Small readers shared by the project files: switches that the tree holds as Booleans or as texts,
// and the language texts of the reports.

#include "core/variant.h"

#include <QString>

namespace Tarn::Init {

// A Boolean as it is; a text in the switch syntax of the settings (true, on, yes, 1).
bool IsTrueValue(const Variant &value);

} // namespace Tarn::Init
