#include "api/connectiongate.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace Tarn::API {

namespace {

constexpr std::size_t ReadChunk = 4096;
// Connections taken from the backlog in one round, so that the waiting ones are read in between.
constexpr int AcceptsPerRound = 64;
// How long a thread that has answered a request waits on that connection alone for the next one before
// it hands the connection back to the poll set: a kept-alive client that asks again at once is served
// without the set's round trip, whose locks all threads share, and an idle one holds no thread longer.
constexpr int NextRequestWaitMs = 2;

// The poll set's own members; connections count on from FirstConnectionId.
constexpr std::uint64_t WakeId = 0;
constexpr std::uint64_t ListenId = 1;
constexpr std::uint64_t TimerId = 2;
constexpr std::uint64_t FirstConnectionId = 3;

// One event, then the member waits again until it is armed anew: one thread only takes each.
bool Arm(int poll, int fd, std::uint64_t id, int operation)
{
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = id;
    return ::epoll_ctl(poll, operation, fd, &event) == 0;
}

// Whether the socket has bytes (or its end) within NextRequestWaitMs.
bool NextRequestComes(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, NextRequestWaitMs) > 0;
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

TConnectionGate::TConnectionGate(TGateLimits limits, std::size_t threads, TServe serve, TIdle idle)
    : fLimits(limits), fThreads(std::max<std::size_t>(threads, 1)), fServe(std::move(serve)),
      fIdle(std::move(idle)), fPoll(::epoll_create1(EPOLL_CLOEXEC)),
      fWake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      fTimer(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)), fNextId(FirstConnectionId)
{
    // Room for every thread ahead: making one then asks the vector for no memory.
    fOthers.reserve(fThreads - 1);
}

TConnectionGate::~TConnectionGate()
{
    for (const int fd : {fPoll, fWake, fTimer}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// The request line and headers are in once the empty line has come.
bool TConnectionGate::HeadIn(const TGatedConnection &connection) const
{
    const std::string_view unread = connection.Unread();
    return unread.find("\r\n\r\n") != std::string_view::npos || unread.size() >= fLimits.headBytes;
}

// Under fMutex. Makes room by closing the connection nearest its deadline.
void TConnectionGate::DropNearestEnd()
{
    const auto nearest = std::min_element(fWaiting.begin(), fWaiting.end(), [](const auto &a, const auto &b) {
        return a.second->fDeadline < b.second->fDeadline;
    });
    if (nearest != fWaiting.end()) {
        fWaiting.erase(nearest);
    }
}

// Under fMutex: the timer fires by the deadline.
void TConnectionGate::ArmTimer(Clock::time_point deadline)
{
    if (deadline >= fTimerAt) {
        return;
    }
    fTimerAt = deadline;
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch());
    itimerspec when{};
    when.it_value.tv_sec = std::max<long long>(since.count() / 1000000000, 0);
    when.it_value.tv_nsec = since.count() % 1000000000;
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) {
        when.it_value.tv_nsec = 1; // zero would disarm it
    }
    ::timerfd_settime(fTimer, TFD_TIMER_ABSTIME, &when, nullptr);
}

void TConnectionGate::Hold(TConnectionPtr connection)
{
    const Clock::time_point now = Clock::now();
    if (!connection->fStarted && !connection->Unread().empty()) {
        connection->fStarted = true;
        connection->fDeadline = now + fLimits.head;
    } else if (!connection->fStarted) {
        connection->fDeadline = now + fLimits.idle;
    }
    // The connection is closed outside the lock once it is let go.
    TConnectionPtr dropped;
    const std::lock_guard<std::mutex> lock(fMutex);
    if (fStopping) {
        dropped = std::move(connection);
        return;
    }
    if (fWaiting.size() >= fLimits.waiting) {
        DropNearestEnd();
    }
    const bool added = connection->fId == 0;
    if (added) {
        connection->fId = fNextId++;
    }
    // Armed under the lock: no sweep closes the socket in between and lets its number go to another.
    if (!Arm(fPoll, connection->Socket(), connection->fId, added ? EPOLL_CTL_ADD : EPOLL_CTL_MOD)) {
        dropped = std::move(connection);
        return;
    }
    ArmTimer(connection->fDeadline);
    fWaiting.emplace(connection->fId, std::move(connection));
}

TConnectionPtr TConnectionGate::Take(std::uint64_t id)
{
    const std::lock_guard<std::mutex> lock(fMutex);
    const auto found = fWaiting.find(id);
    if (found == fWaiting.end()) {
        return {}; // closed by a sweep since its event came
    }
    TConnectionPtr connection = std::move(found->second);
    fWaiting.erase(found);
    return connection;
}

void TConnectionGate::Read(TConnectionPtr connection)
{
    for (;;) {
        while (!HeadIn(*connection)) {
            char chunk[ReadChunk];
            const ssize_t n = ::recv(connection->Socket(), chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                connection->Append(chunk, std::size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                Hold(std::move(connection));
            }
            return; // closed by the client, or failed
        }
        if (!fServe(*connection)) {
            return;
        }
        connection->fStarted = false;
        if (connection->Unread().empty() && !NextRequestComes(connection->Socket())) {
            Hold(std::move(connection));
            return;
        }
    }
}

void TConnectionGate::Accept(int listeningSocket)
{
    for (int round = 0; round < AcceptsPerRound; ++round) {
        const int fd = ::accept4(listeningSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno == EMFILE || errno == ENFILE) {
                // Out of descriptors: the waiting connection nearest its end gives its one up.
                const std::lock_guard<std::mutex> lock(fMutex);
                if (!fWaiting.empty()) {
                    DropNearestEnd();
                    continue;
                }
            }
            return;
        }
        // A large reply's head and body, and an interim reply, still go out in separate writes; without
        // this each would wait for a delayed ACK.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Hold(std::make_shared<TGatedConnection>(fd));
    }
}

// Closes the connections whose deadline has passed and sets the timer to the next one.
void TConnectionGate::Sweep()
{
    std::vector<TConnectionPtr> expired;
    const std::lock_guard<std::mutex> lock(fMutex);
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t drained = ::read(fTimer, &count, sizeof count);
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (auto at = fWaiting.begin(); at != fWaiting.end();) {
        if (at->second->fDeadline <= now) {
            expired.push_back(std::move(at->second));
            at = fWaiting.erase(at);
        } else {
            next = std::min(next, at->second->fDeadline);
            ++at;
        }
    }
    fTimerAt = Clock::time_point::max();
    if (next != Clock::time_point::max()) {
        ArmTimer(next);
    }
    Arm(fPoll, fTimer, TimerId, EPOLL_CTL_MOD);
}

void TConnectionGate::Work(int listeningSocket)
{
    for (;;) {
        fIdle();
        epoll_event event{};
        ++fPolling;
        const int n = ::epoll_wait(fPoll, &event, 1, -1);
        --fPolling;
        if (n < 0 && errno != EINTR) {
            return;
        }
        if (n <= 0) {
            continue;
        }
        switch (event.data.u64) {
        case WakeId:
            return; // readable for good: every thread sees it
        case ListenId:
            Accept(listeningSocket);
            Arm(fPoll, listeningSocket, ListenId, EPOLL_CTL_MOD);
            break;
        case TimerId:
            Sweep();
            break;
        default:
            if (TConnectionPtr connection = Take(event.data.u64)) {
                KeepOneWaiting(listeningSocket);
                Read(std::move(connection));
            }
        }
    }
}

void TConnectionGate::KeepOneWaiting(int listeningSocket)
{
    if (fPolling > 0) {
        return;
    }
    const std::lock_guard<std::mutex> lock(fThreadsMutex);
    if (fOthersJoined || fOthers.size() + 1 >= fThreads) {
        return;
    }
    try {
        fOthers.emplace_back([this, listeningSocket] { Work(listeningSocket); });
    } catch (const std::exception &) {
        // Out of threads or memory for now: the ones there are serve on.
    }
}

void TConnectionGate::Run(int listeningSocket)
{
    ::fcntl(listeningSocket, F_SETFL, ::fcntl(listeningSocket, F_GETFL) | O_NONBLOCK);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = WakeId;
    if (fPoll >= 0 && ::epoll_ctl(fPoll, EPOLL_CTL_ADD, fWake, &wake) == 0 &&
        Arm(fPoll, fTimer, TimerId, EPOLL_CTL_ADD) && Arm(fPoll, listeningSocket, ListenId, EPOLL_CTL_ADD)) {
        Work(listeningSocket);
        std::vector<std::thread> others;
        {
            const std::lock_guard<std::mutex> lock(fThreadsMutex);
            fOthersJoined = true;
            others.swap(fOthers);
        }
        for (std::thread &thread : others) {
            thread.join();
        }
    }
    ::close(listeningSocket);
    std::unordered_map<std::uint64_t, TConnectionPtr> held;
    const std::lock_guard<std::mutex> lock(fMutex);
    fStopping = true;
    held.swap(fWaiting);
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
