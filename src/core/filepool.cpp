#include "core/filepool.h"

#include "platform/handover.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <exception>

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

// The items of one Share, held by every thread that takes part, also by one that comes too late for any.
struct TSharedItems
{
    TSharedItems(qsizetype total, std::function<void(qsizetype)> items) : count(total), work(std::move(items))
    {
    }

    void TakeUntilNoneIsLeft()
    {
        for (qsizetype item; (item = next++) < count;) {
            std::exception_ptr raised;
            try {
                work(item);
            } catch (...) {
                raised = std::current_exception();
            }
            const std::lock_guard lock(mutex);
            if (raised && item < failedItem) {
                failedItem = item;
                failure = raised;
            }
            if (++done == count)
                allDone.notify_all();
        }
    }

    const qsizetype count;
    const std::function<void(qsizetype)> work;
    std::atomic<qsizetype> next = 0;
    std::mutex mutex;
    std::condition_variable allDone;
    qsizetype done = 0;
    // What the lowest item that raised raised.
    qsizetype failedItem = count;
    std::exception_ptr failure;
};

} // namespace

void TFilePool::Share(qsizetype count, std::function<void(qsizetype)> work)
{
    if (count <= 0)
        return;
    auto shared = std::make_shared<TSharedItems>(count, std::move(work));
    const qsizetype helpers = std::min<qsizetype>(count, QThread::idealThreadCount()) - 1;
    for (qsizetype i = 0; i < helpers; ++i)
        FileThreads().start(Platform::HandedOver([shared] { shared->TakeUntilNoneIsLeft(); }));
    shared->TakeUntilNoneIsLeft();
    std::unique_lock lock(shared->mutex);
    shared->allDone.wait(lock, [&] { return shared->done == shared->count; });
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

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
