/*
 * Brings the program up and down: Init sets the run state, starts the general timer and runs the
 * start-up stages, and Close hands over to CloseProgram.
 */
#include "startup/starter.h"

#include "core/globals.h"
#include "platform/singleinstance.h"
#include "startup/general.h"
#include "startup/shutdown.h"
#include "startup/startup_sequence.h"
#include "startup/startup_tail.h"
#include "startup/startup_tree.h"

#include <QCoreApplication>
#include <QTimer>

namespace Tarn::Starter {

void Init()
{
    MutexHandle = Platform::NoInstanceHandle;
    RunState = Running;
    Core->GeneralTimer->start();
    if (!RunStartupStages(RootDirOf(QCoreApplication::applicationDirPath()),
                          QCoreApplication::arguments().mid(1)) ||
        !RunFatalGuarded(InitTail)) {
        // InitTail is skipped once a stage has failed; either failure only requests the exit, and
        // Init still returns normally.
        RunState = ExitRequested;
    }
}

void Close()
{
    CloseProgram();
}

} // namespace Tarn::Starter
