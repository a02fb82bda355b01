/*
 * Turns language keys into texts and frames start-up reports around them; ReportStartup resolves
 * its key through LangText.
 */
#include "startup/startup_report.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"

namespace Tarn::Starter {

QString LangText(const char *key)
{
    return (*App)["lang"][key].Val().ToString();
}

void ReportStartup(const QString &obj, const QString &msg, const char *descrKey, bool warning)
{
    // A null or empty key skips the lookup and gives an empty description.
    const QString descr = descrKey != nullptr && *descrKey != 0 ? LangText(descrKey) : QString();
    Log::ErrLog(QString(), QString(), obj, msg, descr, warning, Log::NoExitCode);
}

} // namespace Tarn::Starter
