/*
 * Builds a closure that starts a process away from the main thread and reports back to it.
 * Process_Start runs in the closure itself, while the logs and the command entry are touched
 * inside RunOnMain.
 */
#include "api/procstart.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runonmain.h"
#include "runtime/handlerguard.h"
#include "runtime/lang.h"
#include "runtime/processstart.h"

namespace Tarn::API {

std::function<void()> ProcStart(std::int64_t CmdNum, TStartRequest start)
{
    return [CmdNum, start] {
        // Used for the log lines only: Cmd "run" with Param "-x" is logged as "run" in quotes
        // followed by -x, and without Param as plain run.
        const QString commandText = start.Param.isEmpty()
                                        ? start.Cmd
                                        : QLatin1Char('"') + start.Cmd + QStringLiteral("\" ") + start.Param;
        const auto run = [&] {
            const QString error = Process_Start(start);
            // The block reads error by reference, so it has to finish before run returns.
            RunOnMain([&] {
                if (!App) {
                    return;
                }
                if (!error.isEmpty()) {
                    const QString descr = GetLocalizedMessage(QStringLiteral("err_failed_exec_command"),
                                                              QStringLiteral("err_failed_exec_command"));
                    Log::AddErr(CmdNum, QString(), error, descr, false, 259);
                    Log::ErrLog(commandText, QString(), QString(), error, descr, false, 259);
                }
                TAssoc &queue = (*App)["modules_commands"];
                // The entry may have left the queue while the process was starting.
                if (queue.IsSet(CmdNum)) {
                    queue[CmdNum]["delete"].SetVal(true);
                }
            });
        };
        RunPoolTask(QStringLiteral("ProcStart"), run, [&](const QString &reason) {
            Log::ErrLog(commandText, QString(), QString(), reason, QString(), false, 259);
        });
    };
}

} // namespace Tarn::API
