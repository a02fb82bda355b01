#pragma once

// Module processes between their end and their reaping. A module's handle is its pid, and the pid stays
// the module's only while the ended child is not reaped: the start task waits without reaping and hands
// its child over here before it sets need_stop, and only the reaping pass collects it. So a pid read
// from App['modules'][M]['handle'] on the main thread never names another process.

#include "platform/process.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace Tarn::ProcessController {

// The start task's ended step, before need_stop := true. Main thread.
void AdoptModuleProcess(std::unique_ptr<Platform::ChildProcess> child);

// The exit code of the adopted, ended child (128 + the signal's number when a signal ended it); nothing
// while it is not adopted or still runs. Main thread.
std::optional<std::uint32_t> ModuleExitCode(Platform::ProcessHandle handle);

// Reaps and forgets the adopted child; nothing when it is not adopted. Main thread.
void ReapModuleProcess(Platform::ProcessHandle handle);

} // namespace Tarn::ProcessController
