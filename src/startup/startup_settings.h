#pragma once

// The program settings at start: system/program.dat loaded into App['settings'], older names renamed,
// the start delay, the icon theme and the values that stand for the system's own.

#include <QString>
#include <QStringList>

namespace Tarn::Starter {

QString ProgramSettingsFile();

// Reads the file (a UTF-8 byte-order mark is skipped) into App['settings'], renaming older setting
// keys; when a key was renamed the file is rewritten in its new form (atomically, keeping its mark).
// False, with the report in the general log, when the file cannot be read or is no tree.
bool LoadSettings(const QString &FileName);

// Renames older placeholders in system/menu.dat, loads program.dat and checks that every setting that
// start-up reads exists; false (reported in the general log) when one of these fails.
bool LoadProgramSettings();

// Waits autostart_delay seconds when the first argument is "delay" (any case), copies the colours of
// the icon theme into the icon_default_ keys and replaces "system" in general.lang,
// modules.terminal_codepage and modules.time_zone by the system's values (in App only).
void ApplyProgramSettings(const QStringList &arguments);

} // namespace Tarn::Starter
