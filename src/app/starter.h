#pragma once

// Start-up and shutdown of the program: the sequence of start-up's stages and the reports of its
// checks.

#include <QString>
#include <QStringList>
#include <functional>

namespace Tarn::Starter {

// Start-up, run by the program entry before the message loop: the program runs from here on and the
// main tick is switched on.
void Init();

// Shutdown, run once by the main tick on the exit path: from here on every window may close, and the
// main window closes, which ends the message loop.
void Close();

// The stretch of start-up from the data tree to the clearing of read-only folders, in its order.

// Runs the steps for the installation at root with the program's arguments (without the program
// itself). False when a fatal step failed: it has reported why, and no later step ran. An unexpected
// error of a step counts as fatal and is reported the same way.
bool RunStartupStages(const QString &root, const QStringList &arguments);

// Runs one fatal step of start-up: its result, or false when it raised, reported in the general log (or
// through DebugLog while that is not open).
bool RunFatalGuarded(const std::function<bool()> &step);

// The reports of the start-up's checks: framed reports in the general log with a language text, no
// command, no module and no exit code.

// An ERROR report (a WARNING with warning set) whose Message line is the language text descrKey; an
// empty descrKey leaves that line out.
void ReportStartup(const QString &obj, const QString &msg, const char *descrKey, bool warning = false);

} // namespace Tarn::Starter
