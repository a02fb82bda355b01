#include "startup/starter.h"

#include "core/globals.h"
#include "startup/general.h"

#include <QTimer>

namespace Tarn::Starter {

// The steps of start-up and shutdown that read the installation, open the logs and stop what runs
// are added here by the start-up work; these are the ones the main loop itself depends on.

void Init()
{
    RunState = Running;
    Core->GeneralTimer->start();
}

void Close()
{
    if (RunState < 1) {
        can_exit = true;
    }
    Core->close();
}

} // namespace Tarn::Starter
