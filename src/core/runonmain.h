#pragma once

// The one way for other threads to reach what only the main thread may touch (App above all).

#include <functional>

namespace Tarn {

// Runs fn on the main thread and returns once it has run: directly when called on the main thread,
// otherwise through the main thread's event loop while the caller waits. An exception that fn throws is
// thrown again in the caller. Returns false, without running fn, when there is no application object
// or its event loop has ended; a call waiting at that moment is given up, so shutdown never deadlocks.
bool RunOnMain(const std::function<void()> &fn);

} // namespace Tarn
