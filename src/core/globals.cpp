/*
 * Defines the shared variables with their starting values: the state is Running, the flags are
 * false, and App and Fonts are null until something creates the trees.
 */
#include "core/globals.h"

#include "core/assocarrays.h"

namespace Tarn {

std::atomic<std::int64_t> RunState{Running};

// Destroying these pointers needs the complete TAssoc, hence the include of assocarrays.h.
std::unique_ptr<TAssoc> App;
std::unique_ptr<TAssoc> Fonts;

QString root_dir;
QString api_hash;

std::atomic<bool> can_exit{false};
std::atomic<bool> ready_to_stop{false};
std::atomic<bool> ready_to_exit{false};
std::atomic<bool> Started{false};
std::atomic<bool> Checked{false};
std::atomic<bool> ServStarted{false};
std::atomic<bool> selfchecked{false};

std::atomic<int> ProcessExitCode{0};

std::atomic<std::int32_t> cntr{0};
std::atomic<std::int32_t> menu_counter{100000};
std::atomic<std::int32_t> shed_cntr{0};
std::uint64_t RunNumber = 0;

std::array<QString, 6> Description;

std::recursive_mutex FConLock;
std::recursive_mutex FKillLock;
std::recursive_mutex FIniLock;

} // namespace Tarn
