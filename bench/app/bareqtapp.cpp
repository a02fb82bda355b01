// The yardstick of the start-up benchmarks: a Qt widgets application that starts, runs its event loop
// once and exits, with nothing of the program in it. With --stay its event loop runs on, idle, until
// the process is ended: what the machine alone costs a main thread's timers.

#include <QApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (!QApplication::arguments().contains(QStringLiteral("--stay"))) {
        QTimer::singleShot(0, &application, &QCoreApplication::quit);
    }
    return QApplication::exec();
}
