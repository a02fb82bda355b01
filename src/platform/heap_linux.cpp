#include "platform/heap.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Tarn::Platform {

namespace {

constexpr std::uintptr_t PageSize = 4096;
// Below the allocator's mmap threshold, so these come from the heap and make it grow.
constexpr std::size_t ProbeSize = 64 * 1024;

char *HeapEnd()
{
    return static_cast<char *>(sbrk(0));
}

// Under a limit on data or address space the reserve, and the top pad that keeps it, could make an
// allocation fail that would fit without them.
bool Unlimited(int resource)
{
    rlimit limit{};
    return getrlimit(resource, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
}

} // namespace

void ReserveHugePageHeap(std::size_t reserve)
{
    if (!Unlimited(RLIMIT_DATA) || !Unlimited(RLIMIT_AS)) {
        return;
    }
    const int size = int(reserve);
    // The top pad grows the heap by the reserve and, with the trim threshold, keeps that much at its
    // top whenever freed memory is handed back: without them the freed probes would return it all.
    if (mallopt(M_TRIM_THRESHOLD, size) == 0 || mallopt(M_TOP_PAD, size) == 0) {
        return;
    }
    char *const start = HeapEnd();
    // The top chunk may still hold a little; the first allocation that does not fit grows the heap
    // by the reserve in one step, untouched but for the allocator's few header words.
    std::array<void *, 8> probes{};
    std::size_t taken = 0;
    while (taken < probes.size() && HeapEnd() == start) {
        probes[taken++] = std::malloc(ProbeSize);
    }
    char *const end = HeapEnd();
    const std::uintptr_t first = (std::uintptr_t(start) + PageSize - 1) & ~(PageSize - 1);
    if (std::uintptr_t(end) > first) {
        // Refused where the kernel has no huge pages: the heap then works as before.
        madvise(reinterpret_cast<void *>(first), std::uintptr_t(end) - first, MADV_HUGEPAGE);
    }
    for (std::size_t i = 0; i < taken; ++i) {
        std::free(probes[i]);
    }
}

void GiveBackFreedHeap()
{
    // The allocator's own defaults.
    constexpr int TrimThreshold = 128 * 1024;
    constexpr int TopPad = 0;
    mallopt(M_TRIM_THRESHOLD, TrimThreshold);
    mallopt(M_TOP_PAD, TopPad);
    malloc_trim(0);
}

} // namespace Tarn::Platform
