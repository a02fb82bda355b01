#pragma once

// The built program on a copy of the demo installation, as the benchmarks of a whole program run it:
// the copy with a free API port (grown to many modules and projects when asked), requests to its API,
// and what /proc tells of a running process. CORVANE_BENCH_PROGRAM names another build of the program
// (its keeper beside it) to run instead, for figures before and after a change.

#include "network.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>
#include <functional>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace Tarn::Bench {

// Started with this benchmark's own environment; -1 when it could not be started.
pid_t Spawn(const QStringList &arguments);

// Polls condition until it holds; false after limitMs.
template <typename Condition> bool WaitUntil(Condition condition, qint64 limitMs = 30000);

// The demo installation in a temporary folder with the built program, a free API port and module
// addresses of its own. Its web servers are switched off: a benchmark that kills the program would
// leave them running.
struct TDemoCopy
{
    // The program refuses a root path longer than 32 characters.
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/cvn-bench-XXXXXX")};
    QString ip;
    quint16 port = 0;

    // "" once the copy is ready, else what failed.
    QString Error();
    // Adds copies of the demo module, as web servers, and projects of one domain with an alias each.
    QString Grow(int modules, int projects);

    QString Path(const QString &relative) const { return dir.path() + u'/' + relative; }
    // A module's address as the program stored it.
    QString ModuleAddress(const QString &module) const;
    // The API path of a request ("modules", "cmd/on/php"), with this run's token.
    QByteArray ApiPath(const QByteArray &request) const;
    // The API path of a module command.
    QByteArray Command(const QString &verb, const QString &module) const;
    // Whether the program serves its panel, which it does once start-up has decided Started.
    bool ServesPanel() const;
    // Waits until the program's module table shows no module starting, stopping or initialising; false
    // after 10 minutes or once the program has ended.
    bool Settle(pid_t pid) const;

    // The program's start on this copy until it serves its panel.
    struct TStart
    {
        pid_t pid = -1; // -1 when it was not started or is gone again
        double ms = -1; // from the start to the panel
    };
    // Starts the built program on this copy with environment (this benchmark's own when empty) and waits
    // until it serves its panel, calling whileWaiting with its pid between the looks. A program that
    // ends first, or has not served it within limitMs, is killed and reaped: the result is then {-1, -1}.
    TStart Start(qint64 limitMs = 60000, const QStringList &environment = {},
                 const std::function<void(pid_t)> &whileWaiting = {}) const;

    // The names Grow gave the modules it added.
    static QString GrownModule(int index);
};

// A figure of /proc/<pid>/status ("VmHWM", "VmRSS", "Threads"); -1 once the process is gone.
qint64 StatusFigure(pid_t pid, const QByteArray &name);
// User and system CPU time of the process in clock ticks.
qint64 CpuTicks(pid_t pid);
// The process's share of one CPU over the next seconds, in percent.
double CpuPercent(pid_t pid, int seconds);
// The load of the machine, the mean of the last minute.
double LoadAverage();
// The median of the figures of paired rounds.
double Median(std::vector<double> values);

template <typename Condition> bool WaitUntil(Condition condition, qint64 limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs) {
            return false;
        }
        ::usleep(500);
    }
    return true;
}

} // namespace Tarn::Bench
