/*
 * Builds the console's module table as text and appends it to the `result` of a command entry.
 * Each row takes its state cell from ModuleStatus, so the table and the single-module report agree
 * on word and colour. The entry's `done` and `delete` are left as they were.
 */
#include "api/moduletables.h"

#include "api/addontables.h"
#include "api/consolereply.h"
#include "api/statusreport.h"
#include "core/assocarrays.h"
#include "core/globals.h"

namespace Tarn::API {

using namespace Console;

void ModuleTable(std::int64_t, TAssoc &entry, const QStringList &)
{
    const QString result = entry["result"].Val().ToString();
    TAssoc &modules = (*App)["modules"];
    // These widths are repeated cell by cell in the rows below, so change both together.
    // ArchitectureCell takes no width, so the 8 here has to fit what it returns.
    QString section = SectionPrefix(result) +
                      Heading({{"modules_module", 21},
                               {"modules_status", 21},
                               {"modules_version", 13},
                               {"modules_type", 8},
                               {"modules_category", 16},
                               {"modules_profile", 26}}) +
                      RuleLine();
    for (const Variant &key : modules.AscKeys()) {
        TAssoc &module = modules[key];
        const TModuleStatus status = ModuleStatus(module);
        section += CrLf + Columns({Left(key.ToString(), 21), Cell(status.colour, status.text, 21),
                                   Left(module["version"].Val().ToString(), 13),
                                   ArchitectureCell(module["architecture"].Val().ToString()),
                                   Left(module["category"].Val().ToString(), 16),
                                   Left(module["profile"].Val().ToString(), 26)});
    }
    entry["result"].SetVal(result + section);
}

} // namespace Tarn::API
