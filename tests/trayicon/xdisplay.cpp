/*
 * Starts Xvfb, and by default a tray panel, as child processes and points this process's DISPLAY
 * at the new server, so that the tests have a screen of their own. The constructor picks a display
 * number, waits for the server's socket and only then starts the panel. A failure is kept as text
 * rather than thrown, and the destructor stops what was started.
 */
#include "xdisplay.h"

#include "childenvironment.h"
#include "spawnchild.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstring>
#include <sys/wait.h>

namespace Tarn::Testing {

namespace {

// Wide and high enough for the settings window.
constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 800;
constexpr int TrayWidth = 120;
constexpr int TrayHeight = 32;

// Started with the test's clean environment and the display this object set up, if any.
pid_t Start(const QStringList &arguments)
{
    QStringList environment = ChildEnvironment();
    if (qEnvironmentVariableIsSet("DISPLAY")) {
        // The constructor sets DISPLAY before it starts trayer, which learns its screen from here.
        environment << QStringLiteral("DISPLAY=") + qEnvironmentVariable("DISPLAY");
    }
    return Spawn(arguments, environment);
}

void Stop(pid_t pid)
{
    // A pid of -1 marks a child that was not started; kill would take it as every process the
    // caller may signal.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

bool WaitFor(const QString &path)
{
    // 600 tries of 50 ms bound the wait to about 30 seconds.
    for (int i = 0; i < 600; ++i, QThread::msleep(50)) {
        if (QFile::exists(path)) {
            return true;
        }
    }
    return false;
}

} // namespace

TXDisplay::TXDisplay(Tray tray)
{
    int number = 90;
    while (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) {
        ++number;
    }
    fName = QStringLiteral(":%1").arg(number);
    fServer = Start({"Xvfb", fName, "-screen", "0",
                     QStringLiteral("%1x%2x24").arg(ScreenWidth).arg(ScreenHeight), "-nolisten", "tcp"});
    if (fServer < 0 || !WaitFor(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) {
        fError = QStringLiteral("Xvfb did not start on ") + fName;
        return;
    }
    qputenv("DISPLAY", fName.toLocal8Bit());
    if (tray == Tray::None) {
        return;
    }
    fTray =
        Start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
               QString::number(TrayWidth), "--heighttype", "pixel", "--height", QString::number(TrayHeight),
               "--transparent", "false", "--tint", "0xffffff", "--SetDockType", "true"});
    if (fTray < 0) {
        fError = QStringLiteral("trayer did not start");
    }
}

TXDisplay::~TXDisplay()
{
    // The panel is a client of the server, so it goes first.
    Stop(fTray);
    Stop(fServer);
}

bool ListingTests(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        // 18 is the length of the option, so a form with a value appended matches too.
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) {
            return true;
        }
    }
    return false;
}

bool WaitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(50);
    }
    return true;
}

QRect TXDisplay::TrayArea()
{
    // Matches the docking at the top right: x is 1280 - 120 = 1160.
    return {ScreenWidth - TrayWidth, 0, TrayWidth, TrayHeight};
}

} // namespace Tarn::Testing
