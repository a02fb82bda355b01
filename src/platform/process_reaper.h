#pragma once

// Collects children that nobody waits for, so that they do not stay as zombies.

#include <sys/types.h>

namespace Tarn::Platform {

// Takes over pidFd (may be -1) and reaps the child once it has ended: on the application's main thread
// when there is an event loop to watch the pidfd, otherwise at once when it has already ended. A child
// whose end nobody can watch is collected by the system when this program ends.
void ReapWhenEnded(pid_t pid, int pidFd);

} // namespace Tarn::Platform
