/*
 * Finds the program-wide variables in the settings tree and puts their values into texts that
 * refer to them.
 */
#include "catalogue/envsettings.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/strutilsex.h"

namespace Tarn::Env {

TAssoc *ProgramWideVariables()
{
    TAssoc &modules = (*App)["settings"]["modules"];
    if (!modules.IsSet("environment") || modules["environment"].Count() == 0)
        return nullptr;
    return &modules["environment"];
}

QString WithProgramWideValue(const QString &value, const QString &name, const QString &NAME,
                             TAssoc *programWide)
{
    using namespace StrUtilsEx;
    // A null programWide is allowed, so the result of ProgramWideVariables can be passed on
    // without a check.
    if (!programWide || !programWide->IsSet(NAME))
        return value;
    return Replace(value, u'%' + name + u'%', (*programWide)[NAME].Val().ToString(),
                   rfReplaceAll | rfIgnoreCase);
}

} // namespace Tarn::Env
