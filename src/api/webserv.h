#pragma once

// The embedded HTTP server that carries the local API and the static pages of system/public_html.
// Each request is served on one of 12 threads, the one woken once its head is in: between requests,
// and until then, a connection waits in the connection gate. The handlers reach App only through RunOnMain.

#include <QString>
#include <cstdint>
#include <memory>

namespace Tarn::API {

class TWebServ
{
public:
    TWebServ();
    // Stops the server; waits briefly for its threads, and not at all while one of them waits for the
    // main thread.
    ~TWebServ();
    TWebServ(const TWebServ &) = delete;
    TWebServ &operator=(const TWebServ &) = delete;

    // Replaces the MIME table by the entries of a mime.types file ("ext=type" lines); returns "" or
    // the reason the file could not be read.
    QString LoadMimeTypes(const QString &path);

    // Binds ip:port (IPv6 when ip is an IPv6 literal; port 0 picks a free port) and starts serving
    // root_dir/system/public_html and the API; returns "" once the server listens, else the reason.
    // Main thread, once the language table is read: the replies take their texts from it here.
    QString Start(const QString &ip, std::uint16_t port);

    bool Active() const;
    // The bound port, 0 while not listening.
    std::uint16_t Port() const;

    // Stops listening and ends the requests in progress. Returns at once: it never waits for a
    // connection thread, which may be waiting for the main thread that calls this.
    void Stop();

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

} // namespace Tarn::API
