#pragma once

// The program's crash reporter: bugreport.txt in the installation root, and where a display exists a
// box that this program shows when it is started with CrashBoxOption and the report's path.

#include <QString>

namespace Tarn {

inline constexpr char CrashBoxOption[] = "--crash-box";

// At the program entry, before anything else runs.
void InstallCrashReporting();

// The box after a crash: says where the report is and only closes. Returns the exit code.
int ShowCrashBox(const QString &reportFile);

} // namespace Tarn
