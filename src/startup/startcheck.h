#pragma once

// The start check: the installation's own command-line tool must reach the HTTP API of this run.

#include <chrono>

namespace Tarn::Starter {

// Runs "cvn startcheck" in the root, hidden, with the start environment, and waits for it at most
// limit; a tool still running then is killed with its process group and the check counts as not
// seen. After the tool has ended, Checked (set by the API on its own thread) is looked at up to 11
// times over 2 s. Returns whether the check was seen. Main thread; serves events while it waits.
bool RunStartCheck(std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace Tarn::Starter
