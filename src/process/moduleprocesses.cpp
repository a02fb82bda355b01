/*
 * Holds ended module children in a static map keyed by handle, so an exit code can be read any
 * number of times before the child is collected. Adopting stores a child, ModuleExitCode only
 * peeks at it, and ReapModuleProcess collects and drops it. The map has no lock, so calls must not
 * overlap.
 */
#include "process/moduleprocesses.h"

#include <map>
#include <sys/wait.h>

namespace Tarn::ProcessController {

namespace {

std::map<Platform::ProcessHandle, std::unique_ptr<Platform::ChildProcess>> &Adopted()
{
    static std::map<Platform::ProcessHandle, std::unique_ptr<Platform::ChildProcess>> children;
    return children;
}

} // namespace

void AdoptModuleProcess(std::unique_ptr<Platform::ChildProcess> child)
{
    if (child) {
        const Platform::ProcessHandle handle = child->Handle();
        Adopted()[handle] = std::move(child);
    }
}

std::optional<std::uint32_t> ModuleExitCode(Platform::ProcessHandle handle)
{
    if (Adopted().count(handle) == 0) {
        return std::nullopt;
    }
    // The child is ours and unreaped, so its pid cannot name another process; WNOWAIT leaves it so.
    siginfo_t info{};
    // With WNOHANG, waitid also returns 0 for a child that still runs; si_pid then stays 0, which
    // tells the two cases apart.
    if (waitid(P_PID, id_t(handle), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) {
        return std::nullopt;
    }
    if (info.si_code == CLD_EXITED) {
        return std::uint32_t(info.si_status);
    }
    return std::uint32_t(128 + info.si_status);
}

void ReapModuleProcess(Platform::ProcessHandle handle)
{
    const auto found = Adopted().find(handle);
    if (found != Adopted().end()) {
        found->second->Reap();
        Adopted().erase(found);
    }
}

} // namespace Tarn::ProcessController
