#pragma once

// What the HTTP library reads one request from and writes its reply to on a connection thread: first
// the bytes the connection gate has read already, then the socket. Both ways have a total deadline, so
// a client that sends its body or takes its reply byte by byte lets the thread go in time. The library
// writes a reply's head and body apart; they are held back and leave in one send (Flush, or a read, or
// once they grow large), so that a client is woken once for a small reply, not once for each piece.

#include "api/connectiongate.h"

#include <chrono>
#include <httplib.h>
#include <optional>
#include <string>

namespace Tarn::API {

class TGateStream : public httplib::Stream
{
public:
    // The rest of the request must be in within readLimit, the reply out within writeLimit of its start.
    TGateStream(TGatedConnection &connection, std::chrono::milliseconds readLimit,
                std::chrono::milliseconds writeLimit);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char *ptr, size_t size) override;
    ssize_t write(const char *ptr, size_t size) override;
    void get_remote_ip_and_port(std::string &ip, int &port) const override;
    void get_local_ip_and_port(std::string &ip, int &port) const override;
    int socket() const override;

    // Sends what the writes have held back; false once it cannot be sent.
    bool Flush() const;

private:
    using Clock = std::chrono::steady_clock;

    Clock::time_point WriteDeadline() const;
    ssize_t Send(const char *ptr, size_t size) const;

    TGatedConnection &fConnection;
    const Clock::time_point fReadDeadline;
    const std::chrono::milliseconds fWriteLimit;
    mutable std::optional<Clock::time_point> fWriteDeadline;
    mutable std::string fHeld; // written, not sent yet
};

} // namespace Tarn::API
