#pragma once

// The one way for other threads to reach what only the main thread may touch (App above all).

#include <functional>

namespace Tarn {

// Runs fn on the main thread and returns once it has run: directly when called on the main thread,
// otherwise through the main thread's event loop while the caller waits. An exception that fn throws is
// thrown again in the caller. From another thread it returns false, without running fn, when there is
// no application object, its event loop has ended or shutdown refuses calls; a call waiting at that
// moment is given up, so shutdown never deadlocks.
bool RunOnMain(const std::function<void()> &fn);

// Shutdown, before it frees what the calls touch: calls from other threads are refused from now on and
// those still waiting are given up. Main thread (a call it runs is never given up half-way).
void RefuseMainCalls();

// A run that starts takes calls from other threads again (none once the event loop has ended).
void AcceptMainCalls();

} // namespace Tarn
