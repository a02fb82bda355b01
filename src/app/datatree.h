#pragma once

// The first stretch of start-up: the globals of the run, the data tree App with its top-level nodes,
// the glyph table, the cron scheduler, the icon fonts and the per-run API token; the constants of the run
// (App['const']), the catalogue lists of App['var'] and the table of Windows builds.

#include <QString>

namespace Tarn::Starter {

// The installation root for an executable in executableDir: the parent of that folder, without a
// trailing "/".
QString RootDirOf(const QString &executableDir);

// Flags, counters and the two exit flags back to their start values; calls from other threads reach
// the main thread again.
void ResetGlobals();

// Creates App from the tree table (NewAppTree) with const.sys_lang, Fonts (filled) and ChronScheduler,
// sets root_dir, registers the icon fonts and draws api_hash, which no log line shows. Needs the GUI
// application (fonts).
void CreateDataTree(const QString &root);

// Frees what CreateDataTree made: the scheduler, App, Fonts and the icon fonts. App and Fonts are
// moved out first, so that nothing reached from their destructors finds them half gone.
void FreeDataTree();

// The constants of the run (App['const']), the catalogue lists of App['var'] and the table of Windows
// builds.

// "major.minor.release" from a file version "major.minor.release.build": the first three numbers,
// whatever their widths; fewer than three numbers give what there is.
QString VersionText(const QString &fileVersion);

// The hosts file that the setting names: a relative path lies below root, an empty one is /etc/hosts.
QString HostsFilePath(const QString &setting, const QString &root);

// One line naming the running system, its version, its kernel build and its word size.
QString SystemDescription();

// Fills const (from starttime to the patterns, then sysdir and hostsfile), var and win_versions.
// Needs system_settings read.
void FillConstants();

} // namespace Tarn::Starter
