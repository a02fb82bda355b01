/*
 * Looks up records in the App tree and reads their loosely typed values as handles, integers and
 * Booleans. The lookups return references into the tree, so a write through them changes the
 * shared state.
 */
#include "process/modulestate.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/valuesyntax.h"
#include "runtime/lang.h"

namespace Tarn::ProcessController {

TAssoc &ModuleOf(const QString &ModuleName)
{
    return (*App)["modules"][ModuleName];
}

TAssoc &CommandOf(qint64 id)
{
    return (*App)["modules_commands"][id];
}

Platform::ProcessHandle HandleOf(TAssoc &module)
{
    return module["handle"].Val().ToUInt64();
}

qint64 IntOf(const TAssoc &node)
{
    const Variant value = node.Val();
    if (value.IsInteger()) {
        return value.ToInt64();
    }
    // The whole trimmed text must be a number: " 30 " gives 30, while "30s" gives 0.
    bool ok = false;
    const qint64 number = value.ToString().trimmed().toLongLong(&ok);
    return ok ? number : 0;
}

bool SettingOn(const QString &section, const QString &key)
{
    // Each level is tested before it is indexed, because the strict tree raises on a missing key.
    if (!App || !App->IsSet("settings") || !(*App)["settings"].IsSet(section) ||
        !(*App)["settings"][section].IsSet(key)) {
        return false;
    }
    const Variant value = (*App)["settings"][section][key].Val();
    return value.IsString() ? Utils::IniReadBool(value.ToString()) : value.ToBool();
}

QString Label(const QString &ModuleName, const QString &profile)
{
    return ModuleName + QStringLiteral(" (") + profile + u')';
}

} // namespace Tarn::ProcessController
