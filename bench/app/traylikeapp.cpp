// The yardstick of the idle benchmarks: what a tray program needs at the least, with nothing of the
// program in it. A tray icon with a menu of 20 items and a timer that ticks every 300 ms, as the
// program's main tick does, with nothing to do. It runs until it is ended and, once its event loop
// runs, creates the file its one argument names.

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QMenu menu;
    for (int item = 1; item <= 20; ++item) {
        menu.addAction(QStringLiteral("Item %1").arg(item));
    }
    QPixmap image(16, 16);
    image.fill(Qt::darkGreen);
    QSystemTrayIcon icon(QIcon(image), nullptr);
    icon.setContextMenu(&menu);
    icon.setToolTip(QStringLiteral("Idle"));
    icon.show();
    QTimer tick;
    int ticks = 0;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(300);
    QTimer::singleShot(0, [] {
        const QStringList arguments = QCoreApplication::arguments();
        if (arguments.size() > 1) {
            QFile running(arguments[1]);
            if (!running.open(QIODevice::WriteOnly)) {
                QCoreApplication::exit(1);
            }
        }
    });
    return QApplication::exec();
}
