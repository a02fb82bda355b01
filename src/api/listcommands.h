#pragma once

// "/getprojects" and "/getmodules": App['domains'] or App['modules'] whole, as JSON.

#include <QStringList>
#include <cstdint>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::API {

// `result` := the node's JSON form, "{}" when it has no children; finishes the entry. Main thread.
void ProjectsList(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);
void ModulesList(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);

} // namespace Tarn::API
