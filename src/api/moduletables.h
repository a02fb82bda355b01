#pragma once

// The module table: every installed module with its state word, version, architecture, category and
// active profile.

#include <QStringList>
#include <cstdint>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::API {

// Appends the table to the entry's `result`, after an empty line when it holds text. Main thread.
void ModuleTable(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);

} // namespace Tarn::API
