#pragma once

// The task table: every scheduled task of the projects, grouped under its project, with its last and
// next run, its state and its run limit.

#include <QStringList>
#include <cstdint>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::API {

// Appends the table to the entry's `result` and regroups App['tcats'] (project -> number of tasks).
// Main thread.
void TaskTable(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);

} // namespace Tarn::API
