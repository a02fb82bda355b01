#pragma once

// system/system.dat: the program state in section [main] and the program's own generated files in the
// other sections.

#include <QString>

namespace Tarn::Starter {

QString SystemSettingsFile();

// Reads [main] into App['system_settings'] and App['menu_settings'] and every section with a
// destination into App['templates']; a missing file gives every default. False (reported through
// DebugLog) when the file cannot be read.
bool ReadSystemSettings();

// On the first run (no program id yet) draws the id and writes it into [main]; false (reported in the
// general log) when the file cannot be written.
bool StoreProgramId();

} // namespace Tarn::Starter
