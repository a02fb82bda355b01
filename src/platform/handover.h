#pragma once

// Qt hands work to another thread through its own futex locks (its thread pool, its event queue), which
// the thread sanitizer cannot see: Qt is not built with it. Under the sanitizer HandedOver marks such a
// hand-over for it, so what the sending thread wrote before does not read as raced by the work; without
// the sanitizer it passes the work on as it is.

#include <utility>

#ifdef __SANITIZE_THREAD__
#include <functional>
#include <sanitizer/tsan_interface.h>
#endif

namespace Tarn::Platform {

#ifdef __SANITIZE_THREAD__
// One mark for every hand-over, as if they all shared one lock.
inline char HandoverMark;

// The work is built in full before the mark, since its own storage is written by the sender too, and
// takes the mark before it reads anything of its own.
template <typename Work> std::function<void()> HandedOver(Work work)
{
    std::function<void()> marked = [work = std::move(work)]() mutable {
        __tsan_acquire(&HandoverMark);
        work();
    };
    __tsan_release(&HandoverMark);
    return marked;
}
#else
template <typename Work> Work HandedOver(Work work)
{
    return work;
}
#endif

} // namespace Tarn::Platform
