#include "app/program.h"

#include "app/mainwindow.h"
#include "app/windows.h"
#include "core/globals.h"
#include "core/log.h"
#include "platform/subreaper.h"

#include <QApplication>
#include <QMessageBox>

namespace Tarn {

int RunProgram()
{
    QApplication::setApplicationName("Corvane");
    QApplication::setApplicationDisplayName("Corvane");

    // Orphans of module trees come back to the program and are collected here; where the system
    // refuses, the trees' marks still find them.
    Platform::BecomeSubreaper();
    Platform::OrphanReaper orphans;

    Core = new TCore;
    CreateUpdateWindow();
    // Start-up failures before the general log is open, when no terminal shows them.
    Log::SetDebugLogBox([](const QString &msg) {
        QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), msg, QMessageBox::Ok,
                        Core);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        box.exec();
    });

    Core->Startup();
    const int code = RunMessageLoop();
    return code != 0 ? code : ProcessExitCode.load();
}

int RunMessageLoop()
{
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(Core, &QObject::destroyed, qApp, &QCoreApplication::quit);
    const int code = QApplication::exec();
    // Still there when the loop ended without shutdown closing it.
    delete Core;
    return code;
}

} // namespace Tarn
