/*
 * Carries one request and its reply over a gated connection under fixed time limits. Reads and
 * sends try the socket and, when it isn't ready, wait in WaitUntil for what is left of their
 * deadline. The read deadline runs from construction, the write deadline from the first attempt to
 * send or wait for writing. The destructor sends nothing, so the owner must call Flush after the
 * last write.
 */
#include "api/gatestream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace Tarn::API {

namespace {

// Writes up to this size in all are held back; a reply larger than that goes out as it is written.
constexpr std::size_t HeldLimit = 16 * 1024;

// Waits until the socket is ready for events; false once the deadline has passed or the socket failed.
bool WaitUntil(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // Computed anew on each turn, so an interrupted poll doesn't lengthen the wait. Rounding
        // up turns a remaining 0.4 ms into 1 instead of giving up early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(left.count()));
        // An error or hang-up on the socket also counts as ready; the recv or send that follows
        // reports it.
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

// The numeric form of the socket's address that getName (getpeername, getsockname) gives.
TGatedConnection::TEnd EndOf(int fd, int (*getName)(int, sockaddr *, socklen_t *))
{
    TGatedConnection::TEnd end;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    // If either call fails, the end keeps its default values.
    if (getName(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0 &&
        ::getnameinfo(reinterpret_cast<const sockaddr *>(&address), length, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        end.ip = host;
        end.port = std::atoi(service);
    }
    return end;
}

} // namespace

TGateStream::TGateStream(TGatedConnection &connection, std::chrono::milliseconds readLimit,
                         std::chrono::milliseconds writeLimit)
    : fConnection(connection), fReadDeadline(Clock::now() + readLimit), fWriteLimit(writeLimit)
{
}

bool TGateStream::is_readable() const
{
    // A client may wait for what was written (an interim reply) before it sends more.
    if (!Flush()) {
        return false;
    }
    return !fConnection.Unread().empty() || WaitUntil(fConnection.Socket(), POLLIN, fReadDeadline);
}

bool TGateStream::is_writable() const
{
    return WaitUntil(fConnection.Socket(), POLLOUT, WriteDeadline());
}

ssize_t TGateStream::read(char *ptr, size_t size)
{
    if (!Flush()) {
        return -1;
    }
    // These bytes arrived before anything still in the socket, so they must be handed out first.
    if (const std::size_t taken = fConnection.Take(ptr, size); taken > 0) {
        return ssize_t(taken);
    }
    for (;;) {
        if (!WaitUntil(fConnection.Socket(), POLLIN, fReadDeadline)) {
            return -1;
        }
        const ssize_t n = ::recv(fConnection.Socket(), ptr, size, 0);
        // 0 means that the peer has closed its side and is passed on as it is. Only "not ready"
        // and an interruption lead to another wait.
        if (n >= 0 || (errno != EAGAIN && errno != EINTR)) {
            return n;
        }
    }
}

ssize_t TGateStream::write(const char *ptr, size_t size)
{
    if (fHeld.size() + size <= HeldLimit) {
        fHeld.append(ptr, size);
        return ssize_t(size);
    }
    // What is held must leave first to keep the order: with 16000 bytes held, 500 more exceed
    // 16384, so the 16000 are flushed and the 500 are sent directly. That send may take fewer
    // bytes than given, which the returned count tells.
    if (!Flush()) {
        return -1;
    }
    return Send(ptr, size);
}

bool TGateStream::Flush() const
{
    std::size_t sent = 0;
    // One send may take only part of the text, so the loop goes on from the first unsent byte.
    while (sent < fHeld.size()) {
        const ssize_t n = Send(fHeld.data() + sent, fHeld.size() - sent);
        if (n <= 0) {
            fHeld.clear();
            return false;
        }
        sent += std::size_t(n);
    }
    fHeld.clear();
    return true;
}

ssize_t TGateStream::Send(const char *ptr, size_t size) const
{
    const Clock::time_point deadline = WriteDeadline();
    for (;;) {
        // MSG_NOSIGNAL turns writing to a closed connection into an error result; otherwise
        // SIGPIPE could end the whole process.
        const ssize_t n = ::send(fConnection.Socket(), ptr, size, MSG_NOSIGNAL);
        if (n >= 0 || (errno != EAGAIN && errno != EINTR)) {
            return n;
        }
        if (!WaitUntil(fConnection.Socket(), POLLOUT, deadline)) {
            return -1;
        }
    }
}

void TGateStream::get_remote_ip_and_port(std::string &ip, int &port) const
{
    // Looked up once and kept in the connection, so it outlives this stream.
    if (!fConnection.remote) {
        fConnection.remote = EndOf(fConnection.Socket(), ::getpeername);
    }
    ip = fConnection.remote->ip;
    port = fConnection.remote->port;
}

void TGateStream::get_local_ip_and_port(std::string &ip, int &port) const
{
    if (!fConnection.local) {
        fConnection.local = EndOf(fConnection.Socket(), ::getsockname);
    }
    ip = fConnection.local->ip;
    port = fConnection.local->port;
}

int TGateStream::socket() const
{
    return fConnection.Socket();
}

TGateStream::Clock::time_point TGateStream::WriteDeadline() const
{
    // Set once and then kept, so all sends of a reply share one limit; text that is merely held
    // back doesn't start it.
    if (!fWriteDeadline) {
        fWriteDeadline = Clock::now() + fWriteLimit;
    }
    return *fWriteDeadline;
}

} // namespace Tarn::API
