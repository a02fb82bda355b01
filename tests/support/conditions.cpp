/*
 * Polls a condition while serving events; the condition is tested before the clock, so one that
 * already holds succeeds even with a zero timeout.
 */
#include "conditions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace Tarn::Testing {

bool ServeUntil(const std::function<bool()> &done, qint64 timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

} // namespace Tarn::Testing
