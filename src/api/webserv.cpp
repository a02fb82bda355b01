#include "api/webserv.h"

#include "api/connectiongate.h"
#include "api/gatestream.h"
#include "api/webreply.h"
#include "api/webroutes.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/utils_text.h"
#include "runtime/lang.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <httplib.h>
#include <memory>
#include <set>
#include <sys/socket.h>
#include <thread>

namespace Tarn::API {

namespace {

using namespace std::chrono_literals;

constexpr size_t ConnectionThreads = 12;
constexpr size_t KeepAliveRequests = 100;
// Waiting costs a socket, not a thread, but a client that sends nothing is not waited for long.
constexpr TGateLimits Limits{2s, 4s, 64 * 1024, 512};
constexpr std::chrono::milliseconds BodyLimit = 5s;
constexpr std::chrono::milliseconds ReplyLimit = 5s;

// The library's server, whose request reading and answering the gate's connection threads call.
class TGatedServer : public httplib::Server
{
public:
    using httplib::Server::process_request;
};

// A reply the handler left without a body gets the server's page for its status.
void FillDefaultPage(const httplib::Request &req, httplib::Response &res)
{
    if (res.status == -1) {
        res.status = 200;
    }
    const bool bodyless = req.method == "HEAD" || (res.status >= 100 && res.status < 200) ||
                          res.status == 204 || res.status == 304;
    if (res.body.empty() && !bodyless) {
        res.set_content(DefaultPage(res.status), "text/html; charset=utf-8");
    }
}

} // namespace

// Shared with the gate's threads, which keep it alive until the last of them has ended.
struct TWebServ::Impl
{
    TGatedServer server;
    TWebContext context;
    std::unique_ptr<TConnectionGate> gate;
    std::atomic<bool> listening{false};
    std::atomic<bool> finished{true};
    int port = 0;
    int listeningSocket = -1;

    // On a connection thread: answers the request whose head the gate has read; whether the
    // connection stays open.
    bool Serve(TGatedConnection &connection);
};

bool TWebServ::Impl::Serve(TGatedConnection &connection)
{
    if (context.stopping) {
        return false;
    }
    ++connection.served;
    const bool last = connection.served >= KeepAliveRequests;
    bool closed = false;
    bool open = false;
    try {
        TGateStream stream(connection, BodyLimit, ReplyLimit);
        const bool served = server.process_request(stream, last, closed, {});
        open = stream.Flush() && served && !closed && !last;
    } catch (...) {
        // Nothing of a failed request may end the thread; its connection is dropped.
    }
    return open;
}

TWebServ::TWebServ() : d(std::make_shared<Impl>())
{
    httplib::Server &server = d->server;
    TWebContext &context = d->context;
    server.set_default_headers({{"Server", "Corvane"}});
    // What the Keep-Alive header announces; the gate and Serve keep to it.
    server.set_keep_alive_max_count(KeepAliveRequests);
    server.set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(Limits.idle).count());
    // The library's own options add SO_REUSEPORT, which would let a second copy bind the same port and
    // take part of the requests; an address in use must fail the start instead.
    server.set_socket_options([impl = d.get()](int socket) {
        const int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        impl->listeningSocket = socket;
    });
    server.set_payload_max_length(1 << 20);

    const auto get = [&context](const httplib::Request &req, httplib::Response &res) {
        WebServCommandGet(context, req, res);
        FillDefaultPage(req, res);
    };
    const auto other = [&context](const httplib::Request &req, httplib::Response &res) {
        WebServCommandOther(context, req, res);
        FillDefaultPage(req, res);
    };
    // GET and HEAD, whose bodies the library never reads, are answered before routing, without matching
    // their targets against a pattern; the other methods take the library's routes, which read a body.
    server.Post(".*", get);
    server.Put(".*", other);
    server.Patch(".*", other);
    server.Delete(".*", other);
    server.Options(".*", other);
    // Methods without a route of the library (CONNECT, TRACE) never carry a body we would have to read.
    server.set_pre_routing_handler([get, other](const httplib::Request &req, httplib::Response &res) {
        static const std::set<std::string> routed{"POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
        if (req.method == "GET" || req.method == "HEAD") {
            get(req, res);
        } else if (routed.count(req.method) != 0) {
            return httplib::Server::HandlerResponse::Unhandled;
        } else {
            other(req, res);
        }
        return httplib::Server::HandlerResponse::Handled;
    });
    // Replies the library makes itself (a malformed request, a target too long) get their page too.
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request &req, httplib::Response &res) {
            if (!res.body.empty()) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            FillDefaultPage(req, res);
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler(
        [](const httplib::Request &, httplib::Response &res, std::exception_ptr error) {
            std::string message = "Internal Server Error";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                message = e.what();
            } catch (...) {
            }
            res.status = 500;
            res.set_content(message, "text/plain; charset=utf-8");
        });
}

TWebServ::~TWebServ()
{
    Stop();
    // A little time for replies being written, none while a connection thread waits for this (the
    // main) thread; the gate's thread then finishes on its own and frees what it shares.
    for (int waited = 0; !d->finished && d->context.inMainStep == 0 && waited < 100; ++waited) {
        QThread::msleep(1);
    }
}

QString TWebServ::LoadMimeTypes(const QString &path)
{
    return d->context.mime.Load(path);
}

QString TWebServ::Start(const QString &ip, std::uint16_t port)
{
    if (!d->finished) {
        return QStringLiteral("The server is already running");
    }
    const QString publicHtml =
        QFileInfo(root_dir + QStringLiteral("/system/public_html")).canonicalFilePath();
    if (publicHtml.isEmpty()) {
        return QStringLiteral("No folder ") + root_dir + QStringLiteral("/system/public_html");
    }
    d->context.publicHtml = publicHtml;
    d->context.conversionLabel =
        GetLocalizedMessage(QStringLiteral("conversion_result"), QStringLiteral("conversion_result"));
    d->context.stopping = false;
    Log::AddLogSecret(api_hash);

    httplib::Server &server = d->server;
    server.set_address_family(Utils::IsIP6(ip) ? AF_INET6 : AF_INET);
    const std::string host = ip.toStdString();
    errno = 0;
    const int bound =
        port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
        const int error = errno;
        return QStringLiteral("Cannot listen on %1:%2: %3")
            .arg(ip)
            .arg(port)
            .arg(error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("bind failed"));
    }
    // The library listens with a backlog of 5; a browser and the tool connecting at once would
    // overflow it and wait a second for the retransmitted connect.
    ::listen(d->listeningSocket, SOMAXCONN);
    d->port = bound;
    d->listening = true;
    d->finished = false;
    d->gate = std::make_unique<TConnectionGate>(
        Limits, ConnectionThreads,
        [raw = d.get()](TGatedConnection &connection) { return raw->Serve(connection); },
        // The requests' log lines, written by a thread that has no reply to send: a kept-alive client
        // that asks again at once never waits for them.
        [] { Log::WebLogger.WritePending(); });
    std::thread([impl = d] {
        // Returns once the requests in progress have ended; the connections still waiting are dropped.
        impl->gate->Run(impl->listeningSocket);
        impl->listening = false;
        impl->finished = true;
    }).detach();
    return {};
}

bool TWebServ::Active() const
{
    return d->listening;
}

std::uint16_t TWebServ::Port() const
{
    return d->listening ? static_cast<std::uint16_t>(d->port) : 0;
}

void TWebServ::Stop()
{
    d->context.stopping = true;
    if (d->gate) {
        d->gate->Stop();
    }
}

} // namespace Tarn::API
