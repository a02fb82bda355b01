#include "api/webserv.h"

#include "api/webreply.h"
#include "api/webroutes.h"
#include "core/globals.h"
#include "core/logger.h"
#include "core/utils_text.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <httplib.h>
#include <set>
#include <sys/socket.h>
#include <thread>

namespace Tarn::API {

namespace {

constexpr size_t ConnectionThreads = 12;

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

// Shared with the listening thread, which keeps it alive until the last connection thread has ended.
struct TWebServ::Impl
{
    httplib::Server server;
    TWebContext context;
    std::atomic<bool> listening{false};
    std::atomic<bool> finished{true};
    int port = 0;
    int listeningSocket = -1;
};

TWebServ::TWebServ() : d(std::make_shared<Impl>())
{
    httplib::Server &server = d->server;
    TWebContext &context = d->context;
    server.new_task_queue = [] { return new httplib::ThreadPool(ConnectionThreads); };
    server.set_default_headers({{"Server", "Corvane"}});
    server.set_keep_alive_max_count(100);
    // Headers and body go out in separate writes; without this each reply waits for a delayed ACK.
    server.set_tcp_nodelay(true);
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
    server.Get(".*", get);
    server.Post(".*", get);
    server.Put(".*", other);
    server.Patch(".*", other);
    server.Delete(".*", other);
    server.Options(".*", other);
    // Methods without a route of the library (CONNECT, TRACE) never carry a body we would have to read.
    server.set_pre_routing_handler([other](const httplib::Request &req, httplib::Response &res) {
        static const std::set<std::string> routed{"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
        if (routed.count(req.method) != 0) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        other(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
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
    // main) thread. An idle kept-alive connection only lets its thread go after the keep-alive time
    // out; the listening thread then finishes on its own and frees what it shares.
    for (int waited = 0; !d->finished && d->context.inMainStep == 0 && waited < 100; ++waited) {
        QThread::msleep(1);
    }
}

QString TWebServ::LoadMimeTypes(const QString &path)
{
    return d->context.mime.Load(path);
}

void TWebServ::SetClearMenu(std::function<void()> clearMenu)
{
    d->context.clearMenu = std::move(clearMenu);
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
    std::thread([impl = d] {
        impl->server.listen_after_bind();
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
    // A stop that comes before the listening thread has begun to listen would be lost.
    for (int waited = 0; !d->finished && !d->server.is_running() && waited < 1000; ++waited) {
        QThread::msleep(1);
    }
    d->server.stop();
}

} // namespace Tarn::API
