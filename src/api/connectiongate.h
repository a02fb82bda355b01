#pragma once

// Keeps the server's connections away from its connection threads while they send nothing. A connection
// waits here, on one polling thread, until its request line and headers are in, and is closed when they
// do not come in time; a kept-alive connection waits here again between its requests. So an idle or
// slow client costs a socket, never a thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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

    std::size_t served = 0; // requests answered on it

private:
    const int fFd;
    std::string fBytes;
    std::size_t fTaken = 0;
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
    explicit TConnectionGate(TGateLimits limits);
    ~TConnectionGate();
    TConnectionGate(const TConnectionGate &) = delete;
    TConnectionGate &operator=(const TConnectionGate &) = delete;

    // Accepts on the listening socket and hands every connection whose head is in to ready, until Stop;
    // then closes the listening socket and the connections it holds. Runs on the calling thread.
    void Run(int listeningSocket, const std::function<void(TConnectionPtr)> &ready);
    // Takes a connection back to wait for its next request; drops it once the gate has stopped.
    void Return(TConnectionPtr connection);
    // Ends Run, from any thread, also before Run has begun.
    void Stop();

private:
    struct TWaiting;
    using Clock = std::chrono::steady_clock;

    using TReady = std::function<void(TConnectionPtr)>;

    bool HeadIn(const TGatedConnection &connection) const;
    void Hold(std::vector<TWaiting> &waiting, TConnectionPtr connection, const TReady &ready);
    void Accept(int listeningSocket, std::vector<TWaiting> &waiting, const TReady &ready);

    const TGateLimits fLimits;
    const int fWake; // an eventfd that Stop and Return write to end the poll
    std::mutex fMutex;
    bool fStopping = false;
    bool fStopped = false;
    std::vector<TConnectionPtr> fReturned;
};

} // namespace Tarn::API
