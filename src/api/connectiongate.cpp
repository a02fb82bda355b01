#include "api/connectiongate.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tarn::API {

namespace {

constexpr std::size_t ReadChunk = 4096;
// Connections taken from the backlog in one round, so that the waiting ones are read in between.
constexpr int AcceptsPerRound = 64;

int PollMs(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point until)
{
    if (until <= now) {
        return 0;
    }
    // Rounded up: a poll that wakes just before the deadline would only poll again.
    return int(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
}

// Makes room by closing the connection nearest its deadline.
template <typename Waiting> void DropNearestEnd(std::vector<Waiting> &waiting)
{
    waiting.erase(std::min_element(waiting.begin(), waiting.end(), [](const Waiting &a, const Waiting &b) {
        return a.deadline < b.deadline;
    }));
}

} // namespace

TGatedConnection::~TGatedConnection()
{
    ::close(fFd);
}

void TGatedConnection::Append(const char *data, std::size_t size)
{
    fBytes.erase(0, fTaken);
    fTaken = 0;
    fBytes.append(data, size);
}

std::size_t TGatedConnection::Take(char *data, std::size_t size)
{
    const std::size_t n = std::min(size, fBytes.size() - fTaken);
    std::copy_n(fBytes.data() + fTaken, n, data);
    fTaken += n;
    return n;
}

struct TConnectionGate::TWaiting
{
    TConnectionPtr connection;
    Clock::time_point deadline;
    bool started; // the request's first byte is in
};

TConnectionGate::TConnectionGate(TGateLimits limits)
    : fLimits(limits), fWake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

TConnectionGate::~TConnectionGate()
{
    if (fWake >= 0) {
        ::close(fWake);
    }
}

// The request line and headers are in once the empty line has come.
bool TConnectionGate::HeadIn(const TGatedConnection &connection) const
{
    const std::string_view unread = connection.Unread();
    return unread.find("\r\n\r\n") != std::string_view::npos || unread.size() >= fLimits.headBytes;
}

void TConnectionGate::Hold(std::vector<TWaiting> &waiting, TConnectionPtr connection, const TReady &ready)
{
    if (HeadIn(*connection)) {
        ready(std::move(connection));
        return;
    }
    if (waiting.size() >= fLimits.waiting) {
        DropNearestEnd(waiting);
    }
    const bool started = !connection->Unread().empty();
    waiting.push_back(
        {std::move(connection), Clock::now() + (started ? fLimits.head : fLimits.idle), started});
}

void TConnectionGate::Accept(int listeningSocket, std::vector<TWaiting> &waiting, const TReady &ready)
{
    for (int round = 0; round < AcceptsPerRound; ++round) {
        const int fd = ::accept4(listeningSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if ((errno == EMFILE || errno == ENFILE) && !waiting.empty()) {
                // Out of descriptors: the waiting connection nearest its end gives its one up.
                DropNearestEnd(waiting);
                continue;
            }
            return;
        }
        // Headers and body go out in separate writes; without this each reply waits for a delayed ACK.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Hold(waiting, std::make_shared<TGatedConnection>(fd), ready);
    }
}

void TConnectionGate::Run(int listeningSocket, const std::function<void(TConnectionPtr)> &ready)
{
    ::fcntl(listeningSocket, F_SETFL, ::fcntl(listeningSocket, F_GETFL) | O_NONBLOCK);
    std::vector<TWaiting> waiting;
    std::vector<pollfd> fds;
    for (;;) {
        std::vector<TConnectionPtr> returned;
        {
            const std::lock_guard<std::mutex> lock(fMutex);
            if (fStopping) {
                break;
            }
            returned.swap(fReturned);
        }
        for (TConnectionPtr &connection : returned) {
            Hold(waiting, std::move(connection), ready);
        }

        fds.assign({{fWake, POLLIN, 0}, {listeningSocket, POLLIN, 0}});
        Clock::time_point next = Clock::time_point::max();
        for (const TWaiting &entry : waiting) {
            fds.push_back({entry.connection->Socket(), POLLIN, 0});
            next = std::min(next, entry.deadline);
        }
        const int timeout = waiting.empty() ? -1 : PollMs(Clock::now(), next);
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            // Nothing is ready after an interrupted or short-of-memory poll; anything else would recur.
            if (errno == EINTR || errno == ENOMEM) {
                continue;
            }
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t drained = ::read(fWake, &count, sizeof count);
        }

        const Clock::time_point now = Clock::now();
        std::vector<TWaiting> still;
        still.reserve(waiting.size());
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            TWaiting &entry = waiting[i];
            if (fds[i + 2].revents != 0) {
                char chunk[ReadChunk];
                const ssize_t n = ::recv(entry.connection->Socket(), chunk, sizeof chunk, 0);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    continue;
                }
                if (n > 0) {
                    entry.connection->Append(chunk, std::size_t(n));
                    if (!entry.started) {
                        entry.started = true;
                        entry.deadline = now + fLimits.head;
                    }
                    if (HeadIn(*entry.connection)) {
                        ready(std::move(entry.connection));
                        continue;
                    }
                }
            }
            if (entry.deadline > now) {
                still.push_back(std::move(entry));
            }
        }
        waiting.swap(still);
        if ((fds[1].revents & POLLIN) != 0) {
            Accept(listeningSocket, waiting, ready);
        }
    }
    ::close(listeningSocket);
    const std::lock_guard<std::mutex> lock(fMutex);
    fStopped = true;
    fReturned.clear();
}

void TConnectionGate::Return(TConnectionPtr connection)
{
    {
        const std::lock_guard<std::mutex> lock(fMutex);
        if (fStopped) {
            return;
        }
        fReturned.push_back(std::move(connection));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(fWake, &one, sizeof one);
}

void TConnectionGate::Stop()
{
    {
        const std::lock_guard<std::mutex> lock(fMutex);
        fStopping = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(fWake, &one, sizeof one);
}

} // namespace Tarn::API
