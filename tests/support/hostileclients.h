#pragma once

// Clients that hold connections to a server without finishing a request, as a local process or a web
// page can: idle ones that send nothing, and slow ones that send a request's head one byte at a time
// and never end it. A client whose connection the server drops connects again at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace Tarn::Testing {

class THostileClients
{
public:
    THostileClients(const std::string &ipv4, std::uint16_t port, int idle, int slow,
                    std::chrono::milliseconds byteInterval = std::chrono::milliseconds(200));
    ~THostileClients();
    THostileClients(const THostileClients &) = delete;
    THostileClients &operator=(const THostileClients &) = delete;

    // Waits until every client holds a connection; false after timeout.
    bool WaitUntilConnected(std::chrono::milliseconds timeout) const;
    // How often the server has dropped an idle or a slow client so far.
    int IdleDrops() const { return fIdleDrops; }
    int SlowDrops() const { return fSlowDrops; }

private:
    void Loop(std::string ipv4, std::uint16_t port, int idle, int slow,
              std::chrono::milliseconds byteInterval);

    std::atomic<bool> fStop{false};
    std::atomic<int> fConnected{0};
    std::atomic<int> fIdleDrops{0};
    std::atomic<int> fSlowDrops{0};
    const int fTotal;
    std::thread fThread;
};

} // namespace Tarn::Testing
