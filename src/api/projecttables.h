#pragma once

// The project table: every domain with its web server, PHP and Node engines, its state, TLS, and
// whether the project carries its own Apache or Nginx configuration for it.

#include <QStringList>
#include <cstdint>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::API {

// Appends the table to the entry's `result`, after an empty line when it holds text. Main thread.
void ProjectTable(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);

} // namespace Tarn::API
