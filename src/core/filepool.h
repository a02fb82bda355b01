#pragma once

// The pool that reads many small files side by side: start-up and the projects pass read the files of
// hundreds of modules and projects, each a few system calls. A pool of its own, sized to the machine,
// so that waiting for its work waits for nothing else; a handful of items is read on the spot, which
// costs less than the threads.

#include <QThread>
#include <QThreadPool>
#include <QtGlobal>
#include <utility>

namespace Tarn {

class TFilePool : public QThreadPool
{
public:
    // Up to this many items are not worth the threads.
    static constexpr qsizetype FewItems = 16;

    TFilePool() { setMaxThreadCount(QThread::idealThreadCount()); }

    // Runs work on the pool when there are more than a few items, else at once.
    template <typename Work> void Run(qsizetype items, Work &&work)
    {
        if (items > FewItems)
            start(std::forward<Work>(work));
        else
            work();
    }
};

} // namespace Tarn
