// The yardstick of the start-up benchmarks: a Qt widgets application that starts, runs its event loop
// once and exits, with nothing of the program in it.

#include <QApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QTimer::singleShot(0, &application, &QCoreApplication::quit);
    return QApplication::exec();
}
