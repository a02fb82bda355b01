#pragma once

// The main loop's passes as the rest of the program reaches them. A pass runs every 300 ms; whoever
// gives a pass work that someone waits for (a queued entry, a host request, a start or stop that has
// finished) wakes one at once instead, and the HTTP handlers that wait for an entry are told at the end
// of every pass and slice instead of looking again after a fixed pause.

#include <chrono>
#include <cstdint>
#include <functional>

namespace Tarn::MainPass {

// Asks for a pass as soon as the main thread is free; wakes that come before it runs make one pass.
// Any thread; nothing until start-up has set the main loop's wake.
void Wake();
// Start-up: what Wake calls (the main window's pass) for the first wake since the last pass began; an
// empty function again at shutdown.
void SetWake(std::function<void()> wake);
// Main thread, as a pass begins: it takes every wake so far.
void TakeWakes();
// Whether a wake waits for its pass.
bool WakePending();

// Main thread, at the end of a pass or a slice of one: entries may have become final.
void Ended();
// How many passes and slices have ended; a waiter reads it before it looks at its entry.
std::uint64_t EndedCount();
// Returns once more than seen passes or slices have ended, or after timeout. Any thread but the main.
void WaitForEnd(std::uint64_t seen, std::chrono::milliseconds timeout);

} // namespace Tarn::MainPass
