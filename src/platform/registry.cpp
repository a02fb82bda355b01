/*
 * Registry() returns the replacement while one is set, else the system's; the replacement is not
 * owned and must outlive its use.
 */
#include "platform/registry.h"

#include <atomic>

namespace Tarn::Platform {
namespace {

std::atomic<TRegistry *> replacementRegistry{nullptr};

} // namespace

TRegistry &Registry()
{
    if (TRegistry *replacement = replacementRegistry.load()) {
        return *replacement;
    }
    return SystemRegistry();
}

void ReplaceRegistry(TRegistry *replacement)
{
    replacementRegistry.store(replacement);
}

} // namespace Tarn::Platform
