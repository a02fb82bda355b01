#pragma once

// Keeps the server's connections away from its connection threads while they send nothing. A connection
// waits here, in one poll set that every connection thread waits on, until its request line and headers
// are in, and is closed when they do not come in time; a kept-alive connection waits here again between
// its requests, once the thread that answered it has waited a moment for a next request that comes at
// once. The thread that the system wakes for a connection's bytes serves its request itself, so a
// request crosses no thread of its own, and an idle or slow client costs a socket, never a thread.
// Threads are made only when a request would otherwise find none waiting, and stay: an idle server
// holds one, and no thread is made or ended while nothing is asked.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Tarn::API {

// One accepted connection and the bytes read from it that no request has taken yet; closed by its
// destructor.
class TGatedConnection
{
public:
    explicit TGatedConnection(int fd) : fFd(fd) {}
    ~TGatedConnection();
    TGatedConnection(const TGatedConnection &) = delete;
    TGatedConnection &operator=(const TGatedConnection &) = delete;

    int Socket() const { return fFd; }
    std::string_view Unread() const { return std::string_view(fBytes).substr(fTaken); }
    void Append(const char *data, std::size_t size);
    // Moves up to size unread bytes to data; how many it moved.
    std::size_t Take(char *data, std::size_t size);

    // An end of the connection as the server reports it with every request; read on first use.
    struct TEnd
    {
        std::string ip;
        int port = 0;
    };

    std::size_t served = 0; // requests answered on it
    std::optional<TEnd> remote;
    std::optional<TEnd> local;

private:
    friend class TConnectionGate;

    const int fFd;
    std::string fBytes;
    std::size_t fTaken = 0;
    std::chrono::steady_clock::time_point fDeadline; // while it waits in the gate
    bool fStarted = false;                           // the waiting request's first byte is in
    std::uint64_t fId = 0;                           // in the gate's poll set; 0 before it is
};

using TConnectionPtr = std::shared_ptr<TGatedConnection>;

struct TGateLimits
{
    std::chrono::milliseconds idle; // for the first byte of a request
    std::chrono::milliseconds head; // from that byte to the end of the request's headers
    std::size_t headBytes;          // a head this long goes on unfinished; the server answers it
    std::size_t waiting;            // connections held at most; the one nearest its deadline makes room
};

class TConnectionGate
{
public:
    // Answers the request whose head is in, on the calling thread; whether the connection stays open
    // for the next one.
    using TServe = std::function<bool(TGatedConnection &)>;
    // Runs on a thread that has nothing to serve, each time before it waits in the poll set: work that
    // may wait until no reply does.
    using TIdle = std::function<void()>;

    TConnectionGate(TGateLimits limits, std::size_t threads, TServe serve, TIdle idle);
    ~TConnectionGate();
    TConnectionGate(const TConnectionGate &) = delete;
    TConnectionGate &operator=(const TConnectionGate &) = delete;

    // Accepts on the listening socket and serves every connection whose head is in, on up to
    // `threads` threads of which the calling one is one, until Stop; returns once the requests in progress
    // have ended, having closed the listening socket and the connections it held.
    void Run(int listeningSocket);
    // Ends Run, from any thread, also before Run has begun.
    void Stop();

private:
    using Clock = std::chrono::steady_clock;

    void Work(int listeningSocket);
    // Called by a thread about to serve: one more thread waits in the poll set when none was left.
    void KeepOneWaiting(int listeningSocket);
    void Accept(int listeningSocket);
    // Reads what the connection has sent, serves its requests while their heads are in and holds it
    // again to wait for more.
    void Read(TConnectionPtr connection);
    bool HeadIn(const TGatedConnection &connection) const;
    void Hold(TConnectionPtr connection);
    TConnectionPtr Take(std::uint64_t id);
    void Sweep();
    // Under fMutex.
    void DropNearestEnd();
    void ArmTimer(Clock::time_point deadline);

    const TGateLimits fLimits;
    const std::size_t fThreads;
    const TServe fServe;
    const TIdle fIdle;
    const int fPoll;  // the epoll set every thread waits on
    const int fWake;  // an eventfd that Stop makes readable for good
    const int fTimer; // a timerfd set to the nearest deadline of a waiting connection
    std::mutex fMutex;
    bool fStopping = false;
    std::uint64_t fNextId;
    std::unordered_map<std::uint64_t, TConnectionPtr> fWaiting;
    Clock::time_point fTimerAt = Clock::time_point::max();
    std::atomic<std::size_t> fPolling{0}; // threads in the poll set's wait
    std::mutex fThreadsMutex;
    std::vector<std::thread> fOthers; // beside the one that called Run
    bool fOthersJoined = false;
};

} // namespace Tarn::API
