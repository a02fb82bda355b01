/*
 * Walks the program's own template entries and generates each with one shared owner and one report
 * callback. The language texts must be loaded first, as the callback looks its descriptions up
 * there; without entries nothing is requested or reported.
 */
#include "catalogue/templates.h"

#include "catalogue/generate.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"

namespace Tarn::Init {

void InitTemplates()
{
    TAssoc &templates = (*App)["templates"];
    if (templates.Count() == 0)
        return;
    const GenerationOwner owner = ProgramTemplatesOwner();
    const GenerationReport report = [](const QString &obj, const QString &reason, const char *descrKey) {
        Log::ErrLog(QString(), QString(), obj, reason, (*App)["lang"][descrKey].Val().ToString(), false,
                    Log::NoExitCode);
    };
    for (const Variant &name : templates.Keys())
        GenerateFromTemplate(name.ToString(), GeneratedFileEntry::FromNode(templates[name]), owner, report);
}

} // namespace Tarn::Init
