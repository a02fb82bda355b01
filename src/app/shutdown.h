#pragma once

// The last step of every run: what the program holds is given back in order, the main window closes,
// and after a restart request the program starts itself again.

#include <QString>
#include <QStringList>

namespace Tarn::Starter {

// True when App exists and holds every key of the path, walking down from its root; true for an
// empty path. Never creates a node, never raises.
bool AppSettingExists(const QStringList &Keys);

// Shutdown, once, from the main tick on the exit path. Safe after a start-up that failed at any step.
// Once the tasks' processes are stopped, other threads may no longer reach the main thread, and the pool's
// tasks are waited for (at most a few seconds) before anything they could touch is freed.
// The hosts block and the lock file are removed only by the copy that held the installation's lock.
// The relaunch after a restart runs once the logs are closed, so the new copy can open them; a relaunch
// that fails is reported in the general log and the process exit code becomes 1.
void CloseProgram();

} // namespace Tarn::Starter
