#include "core/filepool.h"

#include "platform/handover.h"

#include <QThread>
#include <QThreadPool>

namespace Tarn {

namespace {

// Kept for the program's life; idle threads end after the pool's expiry time and come back on demand.
QThreadPool &FileThreads()
{
    static QThreadPool *const threads = [] {
        auto *pool = new QThreadPool;
        pool->setMaxThreadCount(QThread::idealThreadCount());
        return pool;
    }();
    return *threads;
}

} // namespace

void TFilePool::Start(std::function<void()> work)
{
    {
        const std::lock_guard lock(fMutex);
        ++fRunning;
    }
    FileThreads().start(Platform::HandedOver([this, work = std::move(work)]() mutable {
        work();
        // What the task holds goes while its group still waits for it.
        work = nullptr;
        // The last thing the task touches of the group: once the count is 0 the group may be gone.
        const std::lock_guard lock(fMutex);
        if (--fRunning == 0)
            fIdle.notify_all();
    }));
}

void TFilePool::WaitForDone()
{
    std::unique_lock lock(fMutex);
    fIdle.wait(lock, [this] { return fRunning == 0; });
}

} // namespace Tarn
