#pragma once

// The console tables of the API: the tasks, projects, addons and modules, each as a heading, a rule and
// a row per entry. Each appends its table to the entry's `result`. Main thread.

#include <QStringList>
#include <cstdint>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::API {

// Every scheduled task of the projects, grouped under its project, with its last and next run, its state
// and its run limit. Also regroups App['tcats'] (project -> number of tasks).
void TaskTable(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);

// Every domain with its web server, PHP and Node engines, its state, TLS, and whether the project carries
// its own Apache or Nginx configuration for it; after an empty line when `result` holds text.
void ProjectTable(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);

// Every installed addon with its state, version, architecture and category; after an empty line when
// `result` holds text.
void AddonTable(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);

// Every installed module with its state word, version, architecture, category and active profile; after
// an empty line when `result` holds text.
void ModuleTable(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);

} // namespace Tarn::API
