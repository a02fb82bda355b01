// Loaded into the program by the large-installation benchmark (LD_PRELOAD): a timer on the program's
// main thread measures by how much each of its ticks comes late, and the longest lateness so far goes
// into the file that STALL_PROBE_FILE names (TStallFigures, mapped by both processes; the benchmark sets
// the figures to 0 to start a new measurement), both as it is and without the time the main thread
// spent waiting for a CPU (from the kernel's scheduler statistics of the thread). Once the benchmark has
// its figures the timer stops, so that it does not count in the program's idle CPU.

#include "stallfigures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int IntervalMs = 5;

TStallFigures *Figures = nullptr;

void KeepLonger(std::atomic<qint64> &longest, qint64 candidate)
{
    for (qint64 known = longest.load();
         candidate > known && !longest.compare_exchange_weak(known, candidate);) {
    }
}

// How long the calling thread has waited on a run queue so far, in nanoseconds (0 without the
// statistics): the second figure of its schedstat.
qint64 RunQueueWaitNs(int schedstat)
{
    char text[96] = {};
    const ssize_t size = schedstat >= 0 ? ::pread(schedstat, text, sizeof text - 1, 0) : -1;
    long long onCpu = 0;
    long long waited = 0;
    return size > 0 && std::sscanf(text, "%lld %lld", &onCpu, &waited) == 2 ? waited : 0;
}

void StartTimer()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(IntervalMs);
    auto *clock = new QElapsedTimer;
    clock->start();
    const int schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    QObject::connect(timer, &QTimer::timeout,
                     [timer, clock, schedstat, waited = RunQueueWaitNs(schedstat)]() mutable {
                         if (Figures->Finished) {
                             timer->stop();
                             return;
                         }
                         const qint64 late = clock->nsecsElapsed() - qint64(IntervalMs) * 1000000;
                         clock->restart();
                         const qint64 waitedNow = RunQueueWaitNs(schedstat);
                         KeepLonger(Figures->LongestNs, late);
                         KeepLonger(Figures->LongestOwnNs, late - (waitedNow - waited));
                         waited = waitedNow;
                     });
    timer->start();
}

// The application object exists only once the program's main has made it.
void WaitForTheApplication()
{
    using namespace std::chrono_literals;
    while (QCoreApplication::instance() == nullptr) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(100ms);
    QMetaObject::invokeMethod(QCoreApplication::instance(), StartTimer, Qt::QueuedConnection);
}

__attribute__((constructor)) void Load()
{
    const char *path = std::getenv("STALL_PROBE_FILE");
    const int fd = path != nullptr ? ::open(path, O_RDWR) : -1;
    if (fd < 0) {
        return;
    }
    void *shared = ::mmap(nullptr, sizeof(TStallFigures), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (shared == MAP_FAILED) {
        return;
    }
    Figures = static_cast<TStallFigures *>(shared);
    std::thread(WaitForTheApplication).detach();
}

} // namespace
