#pragma once

// The process-wide state that every subsystem shares. It lives in the core library because the
// logs and the command-queue error fields of the core read it; the program entry sets it up.

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn {
using AssocArrays::TAssoc;

enum RunStateValue : std::int64_t { RestartRequested = -1, ExitRequested = 0, Running = 1 };

// Running means RunState > 0, stopping means RunState < 1; read on every thread.
extern std::atomic<std::int64_t> RunState;

// Strict tree of all runtime state; only the main thread touches it.
extern std::unique_ptr<TAssoc> App;
// Non-strict tree: icon name to glyph text.
extern std::unique_ptr<TAssoc> Fonts;

extern QString root_dir;
extern QString api_hash;

extern std::atomic<bool> can_exit;
extern std::atomic<bool> ready_to_stop;
extern std::atomic<bool> ready_to_exit;
extern std::atomic<bool> Started;
extern std::atomic<bool> Checked;
extern std::atomic<bool> ServStarted;
extern std::atomic<bool> selfchecked;

// The code the process returns when it ends; DebugLog sets 1 when it reported to the terminal.
extern std::atomic<int> ProcessExitCode;

extern std::atomic<std::int32_t> cntr;
extern std::atomic<std::int32_t> menu_counter;
extern std::atomic<std::int32_t> shed_cntr;
// Counts the runs that ResetRunFlags began; ids restart with each. What is kept beside App between
// passes belongs to the run it was learnt in. Main thread.
extern std::uint64_t RunNumber;

// Size units of File_ConvertBytes: bytes, kbytes, mbytes, gbytes, tbytes, pbytes.
extern std::array<QString, 6> Description;

// Re-entrant like the critical sections they stand for: a thread that holds one may take it again.
// FConLock covers the creation of a process and the steps right before it. Any thread takes it, the
// main thread too (a process started there), so a thread that holds it never waits for the main thread:
// no RunOnMain, no report, nothing that blocks on a main-thread call until it has given the lock up.
extern std::recursive_mutex FConLock;
extern std::recursive_mutex FKillLock;
extern std::recursive_mutex FIniLock;

} // namespace Tarn
