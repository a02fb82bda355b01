#pragma once

// The program's crash reporter: bugreport.txt in the installation root, then this program started again
// with CrashBoxOption, the crashed run's pid and the report's path: it ends the crashed run, stops the
// modules that run left, and where a display exists shows a box that says so and only closes.

#include <QString>

namespace Tarn {

inline constexpr char CrashBoxOption[] = "--crash-box";

// At the program entry, before anything else runs.
void InstallCrashReporting();

// After a crash: ends the crashed run when it is this process's parent, stops the modules it left
// running (their lock files name them), records that in the general log and says it on the error
// output and in the box. Returns the exit code.
int AfterCrash(qint64 crashedPid, const QString &reportFile);

} // namespace Tarn
