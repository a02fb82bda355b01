// Loaded into the program by the large-installation benchmark (LD_PRELOAD): a timer on the program's
// main thread measures by how much each of its ticks comes late, and the longest lateness so far goes
// into the file that STALL_PROBE_FILE names (one 64-bit count of nanoseconds, mapped by both
// processes; the benchmark sets it to 0 to start a new measurement).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int IntervalMs = 5;

std::atomic<qint64> *Longest = nullptr;

void StartTimer()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(IntervalMs);
    auto *clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [clock] {
        const qint64 late = clock->nsecsElapsed() - qint64(IntervalMs) * 1000000;
        clock->restart();
        for (qint64 known = Longest->load(); late > known && !Longest->compare_exchange_weak(known, late);) {
        }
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
    void *shared = ::mmap(nullptr, sizeof(qint64), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (shared == MAP_FAILED) {
        return;
    }
    Longest = static_cast<std::atomic<qint64> *>(shared);
    std::thread(WaitForTheApplication).detach();
}

} // namespace
