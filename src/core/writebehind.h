#pragma once

// Bytes on their way to an open file, kept in the order they came in a ring of fixed size made up front,
// so that whoever hands them over writes them at a moment of its choosing (WritePending: a connection
// thread that has no reply to send) instead of at once. Nothing is lost on the way: a full ring is written
// by the one that fills it, Drain writes what is pending, the exit drains every ring (and bytes that
// come later are written at once), and a crash handler writes what is still in it (FlushAllForCrash)
// with neither a lock nor the heap.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <sys/types.h>

namespace Tarn::Log {

class TWriteBehind
{
public:
    explicit TWriteBehind(std::size_t capacity);
    ~TWriteBehind();
    TWriteBehind(const TWriteBehind &) = delete;
    TWriteBehind &operator=(const TWriteBehind &) = delete;

    // The descriptor later bytes go to; -1 for none (bytes without a file are dropped). What is pending
    // is written to the old one first.
    void SetFile(int fd);
    // Queues the bytes; writes the ring out first when they do not fit. Calls must not overlap (the
    // logger holds its lock around them).
    void Push(const char *data, std::size_t size);
    // Writes what is pending unless another thread is writing the ring: that one then writes these
    // bytes too before it lets go. Any thread.
    void WritePending();
    // Returns once every byte pushed before has been written (or its write failed).
    void Drain();

    // Writes what every ring still holds to its file. Async-signal-safe: for the crash handler, which
    // runs while the other threads go on; the ring is written by nobody else from then on.
    static void FlushAllForCrash() noexcept;

private:
    enum Claim : int { Free, Writing, Crashed };

    // Writes the pending bytes; false once the crash handler has taken the ring over. Under fWriteLock.
    bool WriteOutLocked();
    // The bytes from fWritten to `until`, in at most two pieces; how far they were taken (written, or
    // dropped after a failed write). Under a claim.
    std::uint64_t WriteRange(std::uint64_t until) noexcept;
    void FlushForCrash() noexcept;
    static void DrainAllAtExit();

    char *const fRing;
    const std::size_t fCapacity;
    std::atomic<std::uint64_t> fQueued{0};  // bytes pushed so far
    std::atomic<std::uint64_t> fWritten{0}; // bytes taken from the ring so far
    std::atomic<int> fFd{-1};
    std::atomic<int> fClaim{Free};
    std::atomic<pid_t> fClaimer{0};   // the thread that holds the Writing claim
    std::atomic<bool> fDirect{false}; // after exit: every push is written at once
    std::mutex fWriteLock;            // one ordinary writer at a time
};

} // namespace Tarn::Log
