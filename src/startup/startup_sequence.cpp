/*
 * Runs start-up as an ordered list of steps, each returning true to go on. RunStartupStages walks
 * the list inside RunFatalGuarded, which turns a standard exception into a reported false. The
 * steps share the tree App, which the first one creates, so that one has to stay in front.
 */
#include "startup/startup_sequence.h"

#include "core/log.h"
#include "startup/startup_constants.h"
#include "startup/startup_folders.h"
#include "startup/startup_instance.h"
#include "startup/startup_language.h"
#include "startup/startup_lockfile.h"
#include "startup/startup_logs.h"
#include "startup/startup_readonly.h"
#include "startup/startup_settings.h"
#include "startup/startup_systemdat.h"
#include "startup/startup_tree.h"
#include "startup/startup_windowtexts.h"

#include <functional>
#include <initializer_list>

namespace Tarn::Starter {

namespace {

// A step that cannot fail.
template <void (*Step)()> bool Always()
{
    Step();
    return true;
}

void ReportUnexpected(const QString &reason)
{
    const QString message = QStringLiteral("Start-up failed");
    // OpenGeneralLog is itself a step, so an error raised before it finds the log closed and goes
    // to DebugLog.
    if (Log::Logger.IsOpen()) {
        Log::ErrLog(QString(), QString(), QString(), reason, message);
    } else {
        Log::DebugLog(message + QStringLiteral(": ") + reason);
    }
}

} // namespace

bool RunStartupStages(const QString &root, const QStringList &arguments)
{
    // The order carries dependencies: StoreProgramId tests the id that ReadSystemSettings loaded,
    // ApplyProgramSettings reads what LoadProgramSettings loaded, and LoadSettingsHelp comes after
    // it because "system" in general.lang has been replaced by then.
    const std::initializer_list<std::function<bool()>> steps = {
        [&root] {
            ResetGlobals();
            CreateDataTree(root);
            return true;
        },
        ReadSystemSettings,
        TakeSingleInstance,
        Always<FillConstants>,
        OpenGeneralLog,
        StoreProgramId,
        LoadProgramSettings,
        [&arguments] {
            ApplyProgramSettings(arguments);
            return true;
        },
        Always<CreateLanguageTable>,
        Always<LoadSettingsHelp>,
        LoadLanguage,
        Always<FillWindowTexts>,
        CreateWorkingFolders,
        ReopenLogs,
        TakeLockFile,
        Always<WriteBanner>,
        Always<ClearInstallationReadOnly>,
    };
    return RunFatalGuarded([&steps] {
        for (const auto &step : steps) {
            if (!step()) {
                return false;
            }
        }
        return true;
    });
}

bool RunFatalGuarded(const std::function<bool()> &step)
{
    try {
        return step();
    } catch (const std::exception &error) {
        ReportUnexpected(QString::fromUtf8(error.what()));
        return false;
    }
}

} // namespace Tarn::Starter
