#pragma once

// The program settings (settings.ini with its legacy keys), the system settings (system.dat) and the
// installation's program id.

#include "core/utils_encoding.h"

#include <QString>
#include <QStringList>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::Starter {

QString ProgramSettingsFile();

// Reads the file (a UTF-8 byte-order mark is skipped) into App['settings'], renaming older setting
// keys; when a key was renamed the file is rewritten in its new form (atomically, keeping its mark).
// False, with the report in the general log, when the file cannot be read or is no tree.
[[nodiscard]] bool LoadSettings(const QString &FileName);

// Renames older placeholders in system/menu.dat, loads program.dat and checks that every setting that
// start-up reads exists; false (reported in the general log) when one of these fails.
[[nodiscard]] bool LoadProgramSettings();

// Waits autostart_delay seconds when the first argument is "delay" (any case), copies the colours of
// the icon theme into the icon_default_ keys and replaces "system" in general.lang,
// modules.terminal_codepage and modules.time_zone by the system's values (in App only).
void ApplyProgramSettings(const QStringList &arguments);

// Older names in the program's settings files, renamed at start.

// Old placeholders of menu files and their new names.
const Utils::TReplacements &LegacyMenuPlaceholders();

// Renames the older names of a settings tree (program.dat: root, sections, keys), in any letter case,
// among the sections and among the keys of every section; values and everything below the keys (the
// items of lists, variable names) are the user's and stay as they are. Where the new key exists
// already it wins and the old one is dropped. True when the tree changed.
bool RenameLegacySettingKeys(AssocArrays::TAssoc &settings);

// system/system.dat: the program state in section [main] and the program's own generated files in the
// other sections.

QString SystemSettingsFile();

// Reads [main] into App['system_settings'] and App['menu_settings'] and every section with a
// destination into App['templates']; a missing file gives every default. False (reported through
// DebugLog) when the file cannot be read.
[[nodiscard]] bool ReadSystemSettings();

// On the first run (no program id yet) draws the id and writes it into [main]; false (reported in the
// general log) when the file cannot be written.
[[nodiscard]] bool StoreProgramId();

// 64 upper-case hexadecimal digits from the system's cryptographic random source: the per-run API
// token and the program id, each drawn on its own.
QString NewRandomId();

} // namespace Tarn::Starter
