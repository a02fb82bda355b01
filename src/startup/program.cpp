#include "startup/program.h"

#include "core/globals.h"
#include "startup/general.h"
#include "startup/windows.h"

#include <QApplication>

namespace Tarn {

int RunProgram()
{
    QApplication::setApplicationName("Corvane");
    QApplication::setApplicationDisplayName("Corvane");
    // The windows only hide until shutdown; the loop ends when the main window is gone.
    QApplication::setQuitOnLastWindowClosed(false);

    Core = new TCore;
    CreateAuxiliaryWindows();
    QObject::connect(Core, &QObject::destroyed, qApp, &QCoreApplication::quit);

    Core->Startup();
    const int code = QApplication::exec();
    delete Core;
    return code != 0 ? code : ProcessExitCode.load();
}

} // namespace Tarn
