/*
 * Carries out one "off" entry: refuses it, finishes it on the spot, or hands it to a stop task on
 * the global thread pool. StopStep checks the run state and the module first, then records a
 * user's choice in module.ini and in the tree, and only then deals with the process.
 */
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/meminifile.h"
#include "platform/handover.h"
#include "process/processcontroller.h"
#include "process/stopper.h"
#include "runtime/lang.h"

#include <QThreadPool>

namespace Tarn::ProcessController {

namespace {

void Cancel(qint64 id, const char *msgKey)
{
    Log::AddErr(id, QString(), Lang(QLatin1String(msgKey)),
                Lang(QStringLiteral("command_execution_canceled")), true, Log::NoExitCode);
}

// Writes [main] enabled = 0 into the module's user state; false (the error in the entry) when it fails.
bool DisableModuleConfig(qint64 id, const QString &ModName)
{
    const QString path = root_dir + QStringLiteral("/config/") + ModName + QStringLiteral("/module.ini");
    try {
        TMemIniFile ini(path);
        ini.WriteString(QStringLiteral("main"), QStringLiteral("enabled"), QStringLiteral("0"));
        ini.UpdateFile();
    } catch (const EError &e) {
        Log::AddErr(id, path, e.Message(), Lang(QStringLiteral("err_failed_make_changes")), false,
                    Log::NoExitCode);
        return false;
    }
    return true;
}

// The profile's time limit; a profile that has gone from the tree gives none.
qint64 MaxShutdownTime(TAssoc &module, const QString &P)
{
    TAssoc &profiles = module["profiles"];
    // IsSet comes first because indexing a missing profile would raise; the result is then 0.
    return profiles.IsSet(P) ? IntOf(profiles[P]["max_shutdown_time"]) : 0;
}

} // namespace

void StopStep(const TModuleStep &stop, const QString &P)
{
    TAssoc &module = stop.module;
    const qint64 id = stop.id;
    const QString &M = stop.M;
    module["in_use"].SetVal(id);
    const bool system = stop.entry["system"].Val().ToBool();
    const Platform::ProcessHandle handle = HandleOf(module);
    // A system stop still goes through once RunState has dropped below 1; a user's stop is
    // refused.
    if (RunState < 1 && !system) {
        return Cancel(id, "command_processing_stopped");
    }
    // An enabled module without a process is let through, so that a user's "off" can still disable
    // it.
    if (handle == Platform::NoProcess && !module["enabled"].Val().ToBool()) {
        return Cancel(id, "shutdown_not_possible");
    }
    // The file is written before the tree: if that fails, the module stays enabled in the tree and
    // its process keeps running. A system stop leaves both settings as they are.
    if (module["enabled"].Val().ToBool() && !system) {
        if (!DisableModuleConfig(id, M)) {
            return;
        }
        module["enabled"].SetVal(false);
    }
    // No stop task will run for this entry, so it is marked done here.
    if (handle == Platform::NoProcess) {
        stop.entry["done"].SetVal(true);
        return;
    }
    QThreadPool::globalInstance()->start(
        Platform::HandedOver(Stopper::Stop({.ModuleName = M,
                                            .handle = handle,
                                            .CmdNum = id,
                                            .state_time = IntOf(module["state_time"]),
                                            .maxtime = MaxShutdownTime(module, P),
                                            .fast_stop = module["fast_stop"].Val().ToBool(),
                                            .kill_names = module["kill_names"].Val().ToString()})));
}

} // namespace Tarn::ProcessController
