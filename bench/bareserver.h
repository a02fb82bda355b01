#pragma once

// The yardstick of the API benchmarks: a bare cpp-httplib server on 127.0.0.1 with the program's socket
// settings (TCP_NODELAY, keep-alive, its listen backlog), answering every GET of pattern with body.

#include <atomic>
#include <httplib.h>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace Bench {

struct TBareServer
{
    httplib::Server server;
    std::atomic<bool> ended = false;
    std::thread thread;
    int port = 0;

    TBareServer(int threads, const char *pattern, std::string body, const char *contentType)
    {
        server.new_task_queue = [threads] { return new httplib::ThreadPool(std::size_t(threads)); };
        server.set_keep_alive_max_count(100);
        server.set_tcp_nodelay(true);
        // The program's listen backlog, not the library's 5: twelve connects at once must not wait for a
        // retransmission.
        int listening = -1;
        server.set_socket_options([&listening](int socket) {
            const int on = 1;
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            listening = socket;
        });
        server.Get(pattern,
                   [body = std::move(body), contentType](const httplib::Request &, httplib::Response &res) {
                       res.set_content(body, contentType);
                   });
        port = server.bind_to_any_port("127.0.0.1");
        ::listen(listening, SOMAXCONN);
        thread = std::thread([this] {
            server.listen_after_bind();
            ended = true;
        });
        // A stop before the loop runs does nothing, and the loop would then never end.
        while (!server.is_running() && !ended) {
            std::this_thread::yield();
        }
    }
    ~TBareServer()
    {
        server.stop();
        thread.join();
    }
};

} // namespace Bench
