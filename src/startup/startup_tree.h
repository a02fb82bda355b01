#pragma once

// The first stretch of start-up: the globals of the run, the data tree App with its top-level nodes,
// the glyph table, the cron scheduler, the icon fonts and the per-run API token.

#include <QString>

namespace Tarn::Starter {

// The installation root for an executable in executableDir: the parent of that folder, without a
// trailing "/".
QString RootDirOf(const QString &executableDir);

// Flags, counters and the two exit flags back to their start values.
void ResetGlobals();

// Creates App, Fonts (filled) and ChronScheduler, sets root_dir, registers the icon fonts, creates every
// top-level node and the keys of system_settings and menu_settings and const.sys_lang, and
// draws api_hash, which no log line shows. Needs the GUI application (fonts).
void CreateDataTree(const QString &root);

} // namespace Tarn::Starter
