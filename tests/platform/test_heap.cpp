// The heap reserved ahead for huge pages: it has grown by the reserve in one piece, the kernel has
// been asked for huge pages on it, and memory freed afterwards does not hand the reserve back; under a
// limit on data it is left as it is.

#include "platform/heap.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Tarn::Platform;

namespace {

constexpr std::size_t Reserve = 64 * 1024 * 1024;
// What the top of the heap may have held already, which the growth counts in.
constexpr std::size_t HeldBefore = 512 * 1024;

bool Limited(int resource)
{
    rlimit limit{};
    return getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY;
}

std::uintptr_t HeapEnd()
{
    return std::uintptr_t(sbrk(0));
}

// The flags of the mapping that holds address, as /proc/self/smaps lists them.
QByteArray FlagsOfMappingAt(std::uintptr_t address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) {
        return {};
    }
    bool inside = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype blank = line.indexOf(' ');
        if (dash > 0 && blank > dash) {
            bool ok = false;
            const std::uintptr_t from = line.left(dash).toULongLong(&ok, 16);
            const std::uintptr_t to = line.mid(dash + 1, blank - dash - 1).toULongLong(nullptr, 16);
            inside = ok && from <= address && address < to;
        } else if (inside && line.startsWith("VmFlags:")) {
            return line;
        }
    }
    return {};
}

} // namespace

TEST(HugePageHeap, GrowsByTheReserveAsksForHugePagesAndKeepsItWhenMemoryIsFreed)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator has no heap of its own to grow";
#endif
    if (!QFileInfo::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"))) {
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    }
    if (Limited(RLIMIT_DATA) || Limited(RLIMIT_AS)) {
        GTEST_SKIP() << "the heap is not reserved under a limit on data or address space";
    }
    const std::uintptr_t before = HeapEnd();
    ReserveHugePageHeap(Reserve);
    const std::uintptr_t after = HeapEnd();
    ASSERT_GE(after - before, Reserve - HeldBefore);
    const QByteArray flags = FlagsOfMappingAt(before + Reserve / 2);
    EXPECT_TRUE(flags.contains(" hg")) << flags.constData();

    // Blocks taken from the reserve and given back leave the heap where it was.
    std::array<void *, 64> blocks{};
    for (void *&block : blocks) {
        block = std::malloc(64 * 1024);
        ASSERT_NE(block, nullptr);
        static_cast<char *>(block)[0] = 1;
    }
    for (void *block : blocks) {
        std::free(block);
    }
    EXPECT_GE(HeapEnd(), before + Reserve - HeldBefore);
}

TEST(HugePageHeap, IsNotReservedUnderALimitOnData)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator has no heap of its own to grow";
#endif
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{};
        getrlimit(RLIMIT_DATA, &limit);
        limit.rlim_cur = rlim_t(4) * 1024 * 1024 * 1024;
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < limit.rlim_cur) {
            limit.rlim_cur = limit.rlim_max;
        }
        const std::uintptr_t before = HeapEnd();
        const bool limited = setrlimit(RLIMIT_DATA, &limit) == 0;
        ReserveHugePageHeap(Reserve);
        _exit(limited && HeapEnd() - before < HeldBefore ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
