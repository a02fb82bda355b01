#pragma once

// The end of a module start: the module is marked initialised, and an enabled module's process is
// created with its log file, recorded in the module's run state and watched until it ends.

#include <QString>

namespace Tarn::Launcher {

struct StartTaskRecord;

// True when the command line names a program that colours its output unless told not to: as a whole
// word (its file name or a folder of that name), ignoring case.
bool WantsNoColor(const QString &commandLine);

// Runs on the start task's thread and returns once the process has ended and its end is recorded, or
// at once after a reported failure or for a module that is only initialised.
void LaunchAndWait(StartTaskRecord &task);

} // namespace Tarn::Launcher
