#pragma once

// The constants of the run (App['const']), the catalogue lists of App['var'] and the table of Windows
// builds.

#include <QString>

namespace Tarn::Starter {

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
