#pragma once

// What the HTTP library reads one request from and writes its reply to on a connection thread: first
// the bytes the connection gate has read already, then the socket. Both ways have a total deadline, so
// a client that sends its body or takes its reply byte by byte lets the thread go in time.

#include "api/connectiongate.h"

#include <chrono>
#include <httplib.h>
#include <optional>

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

private:
    using Clock = std::chrono::steady_clock;

    Clock::time_point WriteDeadline() const;

    TGatedConnection &fConnection;
    const Clock::time_point fReadDeadline;
    const std::chrono::milliseconds fWriteLimit;
    mutable std::optional<Clock::time_point> fWriteDeadline;
};

} // namespace Tarn::API
