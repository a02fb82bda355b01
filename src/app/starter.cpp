/*
 * Runs start-up as an ordered list of steps that each answer true or false, ending at the first
 * false. Init takes this list and then the tail through the same guard, which turns a
 * std::exception into a report and false. A failure in either only sets RunState, so Init still
 * returns normally, with the main tick already started.
 */
#include "app/starter.h"

#include "app/checks.h"
#include "app/datatree.h"
#include "app/instance.h"
#include "app/language.h"
#include "app/logs.h"
#include "app/mainwindow.h"
#include "app/settings.h"
#include "app/shutdown.h"
#include "app/tail.h"
#include "app/windows.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "platform/singleinstance.h"
#include "runtime/lang.h"

#include <QCoreApplication>
#include <QTimer>
#include <functional>
#include <initializer_list>

namespace Tarn::Starter {

void Init()
{
    MutexHandle = Platform::NoInstanceHandle;
    RunState = Running;
    Core->GeneralTimer->start();
    // The || skips InitTail once a stage has failed, so the tail can count on everything the
    // stages set up.
    if (!RunStartupStages(RootDirOf(QCoreApplication::applicationDirPath()),
                          QCoreApplication::arguments().mid(1)) ||
        !RunFatalGuarded(InitTail)) {
        RunState = ExitRequested;
    }
}

void Close()
{
    CloseProgram();
}

namespace {

// A step that cannot fail.
template <void (*Step)()> bool Always()
{
    // Only the result is fixed: an exception from Step still reaches RunFatalGuarded and ends
    // start-up.
    Step();
    return true;
}

void ReportUnexpected(const QString &reason)
{
    const QString message = QStringLiteral("Start-up failed");
    // Steps ahead of OpenGeneralLog can raise too, when there is no log to write to yet.
    if (Log::Logger.IsOpen()) {
        Log::ErrLog(QString(), QString(), QString(), reason, message);
    } else {
        Log::DebugLog(message + QStringLiteral(": ") + reason);
    }
}

} // namespace

bool RunStartupStages(const QString &root, const QStringList &arguments)
{
    // The order carries dependencies: the tree exists before settings are read into it, and
    // ReadSystemSettings precedes StoreProgramId, which draws an id only when none was read.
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
        Always<RemoveLeftTempCopies>,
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

void ReportStartup(const QString &obj, const QString &msg, const char *descrKey, bool warning)
{
    // A null key counts as empty, and Lang is not called for either.
    const QString descr = descrKey != nullptr && *descrKey != 0 ? Lang(descrKey) : QString();
    Log::ErrLog(QString(), QString(), obj, msg, descr, warning, Log::NoExitCode);
}

} // namespace Tarn::Starter
