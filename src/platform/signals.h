#pragma once

// SIGTERM, SIGHUP and SIGINT ask the program to end, as the session does when it closes. Their handler
// only wakes the thread that created TerminationSignals; the work runs there, as an ordinary Qt signal.

#include <QObject>
#include <csignal>

class QSocketNotifier;

namespace Tarn::Platform {

class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    // One instance at a time; it installs the handlers and restores the previous ones when destroyed.
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    void Drain();

    QSocketNotifier *fNotifier = nullptr;
    struct sigaction fPrevious[3] = {};
};

} // namespace Tarn::Platform
