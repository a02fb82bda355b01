/*
 * Stores update state in system/system.dat under root_dir: WriteSystemDat sets each given key in
 * [main], then calls UpdateFile once for the whole list.
 */
#include "windows/updatestate.h"

#include "core/globals.h"
#include "core/meminifile.h"

namespace Tarn::Updater {

QString SystemDatPath()
{
    return root_dir + QStringLiteral("/system/system.dat");
}

void WriteSystemDat(std::initializer_list<std::pair<const char *, QString>> values)
{
    TMemIniFile ini(SystemDatPath());
    for (const auto &[key, value] : values) {
        ini.WriteString(QStringLiteral("main"), QString::fromLatin1(key), value);
    }
    ini.UpdateFile();
}

} // namespace Tarn::Updater
