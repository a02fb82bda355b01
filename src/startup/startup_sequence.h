#pragma once

// The stretch of start-up from the data tree to the clearing of read-only folders, in its order.

#include <QString>
#include <QStringList>
#include <functional>

namespace Tarn::Starter {

// Runs the steps for the installation at root with the program's arguments (without the program
// itself). False when a fatal step failed: it has reported why, and no later step ran. An unexpected
// error of a step counts as fatal and is reported the same way.
bool RunStartupStages(const QString &root, const QStringList &arguments);

// Runs one fatal step of start-up: its result, or false when it raised, reported in the general log (or
// through DebugLog while that is not open).
bool RunFatalGuarded(const std::function<bool()> &step);

} // namespace Tarn::Starter
