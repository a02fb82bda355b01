#pragma once

// The task that starts a queued command's process on a pool thread, so that the main thread never
// creates a process, and then records the outcome on the command's entry.

#include "runtime/processstart.h"

#include <cstdint>
#include <functional>

namespace Tarn::API {

// The task body that starts start for entry CmdNum; it holds copies only. The caller starts it on the worker
// pool (QThreadPool::globalInstance()->start(...)). A failed start is written into the entry (AddErr) and the
// general log; in every case the entry, when it still exists, gets `delete`.
[[nodiscard]] std::function<void()> ProcStart(std::int64_t CmdNum, TStartRequest start);

} // namespace Tarn::API
