#pragma once

// The embedded HTTP server that carries the local API and the static pages of system/public_html.
// Each connection is served on one of 12 threads; the handlers reach App only through RunOnMain.

#include <QString>
#include <cstdint>
#include <memory>

namespace Tarn::API {

class TWebServ
{
public:
    TWebServ();
    ~TWebServ();
    TWebServ(const TWebServ &) = delete;
    TWebServ &operator=(const TWebServ &) = delete;

    // Replaces the MIME table by the entries of a mime.types file ("ext=type" lines); returns "" or
    // the reason the file could not be read.
    QString LoadMimeTypes(const QString &path);

    // Binds ip:port (IPv6 when ip is an IPv6 literal) and starts serving; returns "" once the server
    // listens, else the system's reason.
    QString Start(const QString &ip, std::uint16_t port);

    bool Active() const;

    // Stops listening and serving. Never waits for a connection thread that waits on the main thread.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace Tarn::API
