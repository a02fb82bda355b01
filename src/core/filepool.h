#pragma once

// The pool that reads many small files side by side: start-up and the projects pass read the files of
// hundreds of modules and projects, each a few system calls. Every TFilePool is a group of tasks on one
// set of threads sized to the machine and kept between groups, since starting a thread costs as much
// as reading a few dozen files; waiting for a group waits for its own tasks only. A handful of items is
// read on the spot, which costs less than handing them over.

#include <QtGlobal>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace Tarn {

class TFilePool
{
public:
    // Up to this many items are not worth the threads; a count not known beforehand is many.
    static constexpr qsizetype FewItems = 16;
    static constexpr qsizetype UnknownCount = -1;

    TFilePool() = default;
    TFilePool(const TFilePool &) = delete;
    TFilePool &operator=(const TFilePool &) = delete;
    // The group's tasks use what its owner holds.
    ~TFilePool() { WaitForDone(); }

    // Runs work on the pool when there are more than a few items, else at once. Work must not raise.
    template <typename Work> void Run(qsizetype items, Work &&work)
    {
        if (items == UnknownCount || items > FewItems)
            Start(std::forward<Work>(work));
        else
            work();
    }

    // The same, with what work returns, or raises, to be taken from the future.
    template <typename Work> std::future<std::invoke_result_t<Work &>> Submit(qsizetype items, Work work)
    {
        using Result = std::invoke_result_t<Work &>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        std::future<Result> result = task->get_future();
        Run(items, [task] { (*task)(); });
        return result;
    }

    // Until every task of this group has ended, also those its tasks started meanwhile.
    void WaitForDone();

    // Runs work(0) .. work(count - 1), each once, on the calling thread and on the pool's idle threads at
    // once, and returns when all have run. The caller waits only for items a pool thread has taken, so a
    // pool task may share its work too although every thread is busy. When items raise, every item
    // still runs, and what the lowest of them raised is raised here.
    static void Share(qsizetype count, std::function<void(qsizetype)> work);

private:
    void Start(std::function<void()> work);

    std::mutex fMutex;
    std::condition_variable fIdle;
    qsizetype fRunning = 0;
};

} // namespace Tarn
