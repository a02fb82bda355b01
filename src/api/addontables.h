#pragma once

// The addon table: every installed addon with its state, version, architecture and category.

#include <QStringList>
#include <cstdint>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::API {

// Appends the table to the entry's `result`, after an empty line when it holds text. Main thread.
void AddonTable(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);

// The architecture as an 8-wide cell: yellow for a 32-bit "x86" build, plain otherwise.
QString ArchitectureCell(const QString &architecture);

} // namespace Tarn::API
