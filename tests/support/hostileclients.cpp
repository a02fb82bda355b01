/*
 * Keeps a set of troublesome connections to a server open from one background thread and counts
 * how often the server drops them. Idle clients connect and send nothing; slow ones send a request
 * head byte by byte without ever finishing it. Each round reconnects the missing clients, sends a
 * byte when one is due, then polls for closed connections. The caller shares only the stop flag
 * and the counters with that thread.
 */
#include "hostileclients.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace Tarn::Testing {

namespace {

// A head that never reaches its empty line.
const std::string SlowHead = "GET /index.html HTTP/1.1\r\nHost: corvane\r\nX-Slow: ";

struct TClient
{
    bool slow;
    int fd = -1;
    std::size_t sent = 0;
};

int Connect(const sockaddr_in &address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

THostileClients::THostileClients(const std::string &ipv4, std::uint16_t port, int idle, int slow,
                                 std::chrono::milliseconds byteInterval)
    : fTotal(idle + slow), fThread(&THostileClients::Loop, this, ipv4, port, idle, slow, byteInterval)
{
}

THostileClients::~THostileClients()
{
    // The flag must be set before the join, as the loop has no other way to end.
    fStop = true;
    fThread.join();
}

bool THostileClients::WaitUntilConnected(std::chrono::milliseconds timeout) const
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    // The count is that of the latest round, so all clients must have held a connection in the
    // same round.
    while (fConnected != fTotal) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void THostileClients::Loop(std::string ipv4, std::uint16_t port, int idle, int slow,
                           std::chrono::milliseconds byteInterval)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr);
    std::vector<TClient> clients;
    for (int i = 0; i < idle + slow; ++i) {
        // The idle clients come first: with idle 2 and slow 1, indexes 0 and 1 are idle and 2 is
        // slow.
        clients.push_back({i >= idle});
    }
    auto nextByte = std::chrono::steady_clock::now();
    while (!fStop) {
        int connected = 0;
        for (TClient &client : clients) {
            if (client.fd < 0) {
                client.fd = Connect(address);
                client.sent = 0;
            }
            connected += client.fd >= 0 ? 1 : 0;
        }
        fConnected = connected;
        if (std::chrono::steady_clock::now() >= nextByte) {
            // Advancing from the planned time instead of from now keeps the average pace when a
            // round runs late.
            nextByte += byteInterval;
            for (TClient &client : clients) {
                if (client.slow && client.fd >= 0) {
                    // After the prepared head the header value just goes on with more letters, so
                    // the empty line never comes.
                    const char byte = client.sent < SlowHead.size() ? SlowHead[client.sent] : 'a';
                    ++client.sent;
                    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a
                    // SIGPIPE that would end the process. The result is ignored because the
                    // receive below notices the drop.
                    [[maybe_unused]] const ssize_t n = ::send(client.fd, &byte, 1, MSG_NOSIGNAL);
                }
            }
        }
        std::vector<pollfd> fds;
        for (const TClient &client : clients) {
            fds.push_back({client.fd, POLLIN, 0});
        }
        // A negative descriptor is skipped by poll; its client connects again in the next round.
        ::poll(fds.data(), fds.size(), 20);
        for (std::size_t i = 0; i < clients.size(); ++i) {
            TClient &client = clients[i];
            if (client.fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            // Zero means the server closed the connection. EAGAIN and EINTR are no loss, and
            // received data is simply discarded.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                ::close(client.fd);
                client.fd = -1;
                ++(client.slow ? fSlowDrops : fIdleDrops);
            }
        }
    }
    for (const TClient &client : clients) {
        if (client.fd >= 0) {
            ::close(client.fd);
        }
    }
}

} // namespace Tarn::Testing
