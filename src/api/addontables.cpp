/*
 * Builds a fixed-width console table from App['addons'] and puts it behind the text already in the
 * entry's result. Heading and rows state their widths separately, so a width changed in one must
 * change in the other. The entry's done and delete flags stay as they are.
 */
#include "api/addontables.h"
#include "runtime/lang.h"

#include "api/consolereply.h"
#include "core/assocarrays.h"
#include "core/globals.h"

namespace Tarn::API {

using namespace Console;

QString ArchitectureCell(const QString &architecture)
{
    // The comparison ignores case while the cell gets the original spelling: "X86" turns yellow
    // too.
    return architecture.toLower() == QLatin1String("x86") ? Cell(Colour::Yellow, architecture, 8)
                                                          : Left(architecture, 8);
}

void AddonTable(std::int64_t, TAssoc &entry, const QStringList &)
{
    const QString result = entry["result"].Val().ToString();
    TAssoc &addons = (*App)["addons"];
    QString section = SectionPrefix(result) +
                      Heading({{"addon", 21},
                               {"modules_status", 21},
                               {"modules_version", 13},
                               {"modules_type", 8},
                               {"modules_category", 15}}) +
                      RuleLine();
    for (const Variant &key : addons.AscKeys()) {
        TAssoc &addon = addons[key];
        const QString status = addon["defected"].Val().ToBool()
                                   ? Cell(Colour::Red, Lang("status_error"), 21)
                                   : Cell(Colour::Grey, Lang("status_initialized"), 21);
        // The break goes before each row, so none follows the last one; without addons, heading
        // and rule stand alone.
        section +=
            CrLf + Columns({Left(key.ToString(), 21), status, Left(addon["version"].Val().ToString(), 13),
                            ArchitectureCell(addon["architecture"].Val().ToString()),
                            Left(addon["category"].Val().ToString(), 15)});
    }
    entry["result"].SetVal(result + section);
}

} // namespace Tarn::API
