#pragma once

// "OffAllModules": an "off" command for every module that is switched on, except those that their
// active profile or (with keep_active) a hidden project keeps running.

#include <QStringList>
#include <cstdint>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::API {

// Queues the "off" commands in natural order of the module names and finishes the entry. Main thread.
void OffAllModules(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);

} // namespace Tarn::API
