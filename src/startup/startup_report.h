#pragma once

// The reports of the start-up's checks: framed reports in the general log with a language text, no
// command, no module and no exit code.

#include <QString>

namespace Tarn::Starter {

// The text of App['lang'][key]. Main thread.
QString LangText(const char *key);

// An ERROR report (a WARNING with warning set) whose Message line is the language text descrKey; an
// empty descrKey leaves that line out.
void ReportStartup(const QString &obj, const QString &msg, const char *descrKey, bool warning = false);

} // namespace Tarn::Starter
