#pragma once

// The autostart box of the settings window: an entry of the current user's Run key (on Linux the
// desktop's autostart entry) that starts the running program with the argument delay at login.

#include <QString>

namespace Tarn::SettingsAutostart {

// The entry's name: the mutex name of system.dat when it can name a file, else "corvane".
QString EntryName();
// True when the entry starts the running program, alone or with the argument delay.
bool IsOn();
// Writes the entry (on) or removes it; "" or the reason it failed.
QString Write(bool on);

} // namespace Tarn::SettingsAutostart
