#include "core/writebehind.h"

#include "platform/crashreport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace Tarn::Log {

namespace {

// Every ring, for the crash handler and the exit: plain atomics, usable in a signal handler and
// after the ordinary static objects are gone.
std::array<std::atomic<TWriteBehind *>, 8> gRings{};

// How long the crash handler waits for a write in progress on another thread.
constexpr int CrashWaitMs = 200;

void Register(TWriteBehind *ring)
{
    for (std::atomic<TWriteBehind *> &slot : gRings) {
        TWriteBehind *empty = nullptr;
        if (slot.compare_exchange_strong(empty, ring)) {
            return;
        }
    }
}

void Unregister(TWriteBehind *ring)
{
    for (std::atomic<TWriteBehind *> &slot : gRings) {
        TWriteBehind *known = ring;
        slot.compare_exchange_strong(known, nullptr);
    }
}

} // namespace

TWriteBehind::TWriteBehind(std::size_t capacity) : fRing(new char[capacity]), fCapacity(capacity)
{
    static const bool atExit = std::atexit(&TWriteBehind::DrainAllAtExit) == 0;
    (void)atExit;
    Register(this);
}

TWriteBehind::~TWriteBehind()
{
    Unregister(this);
    Drain();
    delete[] fRing;
}

void TWriteBehind::SetFile(int fd)
{
    std::lock_guard writing(fWriteLock);
    WriteOutLocked();
    fFd.store(fd);
}

void TWriteBehind::Push(const char *data, std::size_t size)
{
    while (size > 0) {
        const std::uint64_t queued = fQueued.load(std::memory_order_relaxed);
        const std::size_t room = fCapacity - std::size_t(queued - fWritten.load(std::memory_order_acquire));
        if (room == 0) {
            Drain();
            continue;
        }
        const std::size_t n = std::min(room, size);
        const std::size_t at = std::size_t(queued % fCapacity);
        const std::size_t first = std::min(n, fCapacity - at);
        std::memcpy(fRing + at, data, first);
        std::memcpy(fRing, data + first, n - first);
        fQueued.store(queued + n);
        data += n;
        size -= n;
    }
    if (fDirect) {
        Drain();
    }
}

void TWriteBehind::WritePending()
{
    // A writer that lets go looks again: bytes pushed while it held the lock, whose pusher found the
    // lock taken, are written by it or by the next round here.
    while (fQueued.load() != fWritten.load()) {
        std::unique_lock writing(fWriteLock, std::try_to_lock);
        if (!writing.owns_lock() || !WriteOutLocked()) {
            return;
        }
    }
}

void TWriteBehind::Drain()
{
    std::lock_guard writing(fWriteLock);
    WriteOutLocked();
}

bool TWriteBehind::WriteOutLocked()
{
    int expected = Free;
    if (!fClaim.compare_exchange_strong(expected, Writing)) {
        return false;
    }
    fClaimer.store(::gettid());
    fWritten.store(WriteRange(fQueued.load(std::memory_order_acquire)), std::memory_order_release);
    fClaimer.store(0);
    fClaim.store(Free);
    return true;
}

std::uint64_t TWriteBehind::WriteRange(std::uint64_t until) noexcept
{
    const std::uint64_t from = fWritten.load(std::memory_order_relaxed);
    if (until <= from) {
        return from;
    }
    const int fd = fFd.load();
    const std::size_t size = std::size_t(until - from);
    const std::size_t at = std::size_t(from % fCapacity);
    const std::size_t first = std::min(size, fCapacity - at);
    // Bytes without a file, or whose write failed, are dropped: a log never blocks its writers.
    if (fd >= 0 && Platform::WriteAll(fd, fRing + at, first)) {
        Platform::WriteAll(fd, fRing, size - first);
    }
    return until;
}

void TWriteBehind::FlushForCrash() noexcept
{
    for (int waited = 0;; ++waited) {
        int expected = Free;
        if (fClaim.compare_exchange_strong(expected, Crashed)) {
            break;
        }
        if (expected == Crashed) {
            return;
        }
        // A write that this very thread was doing when it crashed never ends; one on a stuck thread
        // is not waited for long.
        if (fClaimer.load() == ::gettid() || waited >= CrashWaitMs) {
            fClaim.store(Crashed);
            break;
        }
        const timespec pause{0, 1000L * 1000L};
        ::nanosleep(&pause, nullptr);
    }
    fWritten.store(WriteRange(fQueued.load()));
}

void TWriteBehind::FlushAllForCrash() noexcept
{
    for (std::atomic<TWriteBehind *> &slot : gRings) {
        if (TWriteBehind *ring = slot.load()) {
            ring->FlushForCrash();
        }
    }
}

void TWriteBehind::DrainAllAtExit()
{
    for (std::atomic<TWriteBehind *> &slot : gRings) {
        if (TWriteBehind *ring = slot.load()) {
            ring->fDirect = true;
            ring->Drain();
        }
    }
}

} // namespace Tarn::Log
