#pragma once

// The pool that reads many small files side by side: start-up and the projects pass read the files of
// hundreds of modules and projects, each a few system calls. A pool of its own, sized to the machine,
// so that waiting for its work waits for nothing else; a handful of items is read on the spot, which
// costs less than the threads.

#include <QThread>
#include <QThreadPool>
#include <QtGlobal>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace Tarn {

class TFilePool : public QThreadPool
{
public:
    // Up to this many items are not worth the threads; a count not known beforehand is many.
    static constexpr qsizetype FewItems = 16;
    static constexpr qsizetype UnknownCount = -1;

    TFilePool() { setMaxThreadCount(QThread::idealThreadCount()); }

    // Runs work on the pool when there are more than a few items, else at once.
    template <typename Work> void Run(qsizetype items, Work &&work)
    {
        if (items == UnknownCount || items > FewItems)
            start(std::forward<Work>(work));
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
};

} // namespace Tarn
