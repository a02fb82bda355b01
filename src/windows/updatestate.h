#pragma once

// The update state in system/system.dat [main]: when a check last got a reply (last_check), when and
// for which version the notice was last shown (last_check_time, last_check_ver), and the version the
// user asked not to hear of (ignore_ver). App['system_settings'] mirrors these keys for the run.

#include <QString>
#include <initializer_list>
#include <utility>

namespace Tarn::Updater {

QString SystemDatPath();

// Writes the keys into [main] in one safe rewrite of the file. Raises EError when the file cannot be
// read or written; the file then stays as it was. Main thread.
void WriteSystemDat(std::initializer_list<std::pair<const char *, QString>> values);

} // namespace Tarn::Updater
