#pragma once

// The walk over the project domains once a module's files are generated: each domain's logs held to
// the profile's limit, the address it is served on, its host names for the hosts file and its
// certificate; and the module's own host names.

namespace Tarn::Launcher {

struct StartTaskRecord;

// One walk over the domains in key order; the first failure is reported and ends it.
bool WalkDomains(StartTaskRecord &task);

// Queues the module's own names (the module and "<module>.local") at its first address and records that
// address for their removal at the module's stop. Main thread.
void QueueModuleNames(StartTaskRecord &task);

} // namespace Tarn::Launcher
