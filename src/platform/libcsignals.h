#pragma once

// The C library's own real-time signals (32 and 33 with glibc): sigaddset() and signal() refuse them,
// and glibc's posix_spawn leaves them ignored in the child, which keeps them ignored across its exec.

#include <csignal>

namespace Tarn::Platform {

// Adds them to set, for a spawn that puts the signals of a set back to their default action.
void AddLibcSignals(sigset_t &set);

// Puts them back to their default action in the calling process.
void ResetLibcSignals();

} // namespace Tarn::Platform
