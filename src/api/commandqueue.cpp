/*
 * Adds one command to the queue App['modules_commands'] under a fresh id from shed_cntr and fills
 * in the entry's starting fields. A refused command returns 0 and leaves the queue as it was.
 */
#include "api/api.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/utils_system.h"

#include <limits>

namespace Tarn::API {

std::int64_t CMDAdd(const QString &ModuleName, const QString &Command, const QString &profile, bool System,
                    const QString &Cmd, const QString &Folder, const QString &Param, const QString &Env,
                    bool Hide, bool Wait, const QString &api)
{
    if (RunState < Running && !System) {
        return 0;
    }
    // Tested before the increment: 2147483647 is still given out as an id, and the call after that
    // throws with nothing added.
    if (shed_cntr == std::numeric_limits<std::int32_t>::max()) {
        throw EError(QStringLiteral("Integer overflow"));
    }
    const std::int64_t id = ++shed_cntr;
    TAssoc &queue = (*App)["modules_commands"];
    // An entry already under this id is kept, not overwritten. The counter has moved on, so the
    // next call tries the following number.
    if (queue.IsSet(id)) {
        return 0;
    }
    TAssoc &entry = queue.Add(id);
    entry.Add("Cmd", Cmd);
    entry.Add("Folder", Folder);
    entry.Add("Param", Param);
    entry.Add("Env", Env);
    entry.Add("Hide", Hide);
    entry.Add("Wait", Wait);
    entry.Add("Api", api);
    // Lowered so that "OFF" and "off" are stored alike; the other texts keep their case.
    entry.Add("command", Command.toLower());
    entry.Add("delete", false);
    entry.Add("done", false);
    entry.Add("error", false);
    entry.Add("error_description", QString());
    entry.Add("error_msg", QString());
    entry.Add("error_not_defect", false);
    entry.Add("error_object", QString());
    entry.Add("error_exit_code", 259u);
    entry.Add("module", ModuleName);
    entry.Add("system", System);
    entry.Add("result", QString());
    entry.Add("ctime", static_cast<qint64>(Utils::OS_UnixTimeInMs()));
    entry.Add("profile", profile);
    entry.Add("ready");
    return id;
}

} // namespace Tarn::API
