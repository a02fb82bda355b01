/*
 * Merges wake requests into one call and lets threads sleep until a pass ends. The first Wake sets
 * gWoken, and further ones do nothing until TakeWakes clears it.
 */
#include "runtime/mainpass.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Tarn::MainPass {

namespace {

std::mutex gWakeLock;
std::function<void()> gWake;
std::atomic<bool> gWoken{false};

std::mutex gEndLock;
std::condition_variable gEnded;
std::uint64_t gEndedCount = 0;

} // namespace

void Wake()
{
    std::function<void()> wake;
    {
        std::lock_guard guard(gWakeLock);
        if (!gWake || gWoken.exchange(true)) {
            return;
        }
        // Copied so that it runs outside gWakeLock and may itself call Wake or SetWake.
        wake = gWake;
    }
    wake();
}

void TakeWakes()
{
    gWoken = false;
}

bool WakePending()
{
    return gWoken;
}

void SetWake(std::function<void()> wake)
{
    std::lock_guard guard(gWakeLock);
    gWake = std::move(wake);
}

void Ended()
{
    {
        std::lock_guard guard(gEndLock);
        ++gEndedCount;
    }
    gEnded.notify_all();
}

std::uint64_t EndedCount()
{
    std::lock_guard guard(gEndLock);
    return gEndedCount;
}

void WaitForEnd(std::uint64_t seen, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(gEndLock);
    // The count is compared under the lock, so an end that came before the wait isn't missed.
    gEnded.wait_for(lock, timeout, [seen] { return gEndedCount > seen; });
}

} // namespace Tarn::MainPass
