// Latency and throughput of the HTTP API: 10,000 requests over 12 kept-alive connections for a static
// file and for a token-checked verb answered on the connection thread, also while 100 idle sockets stay
// open, against a bare server of the same library answering a constant string; and how soon a queued
// verb answers with a 300 ms main tick. And the cost of the GET handler alone for that verb.

#include "api/api.h"
#include "api/dispatcher.h"
#include "api/webroutes.h"
#include "api/webserv.h"
#include "appscope.h"
#include "bareserver.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "hostileclients.h"
#include "latencyload.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <httplib.h>

using namespace Tarn;

namespace {

constexpr int Connections = 12;
const QString Token = QStringLiteral("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF");

QCoreApplication &Application()
{
    static int argc = 1;
    static char name[] = "bench_webapi";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// A running program with its API server on a free port.
struct Installation
{
    QTemporaryDir root;
    Testing::TAppScope scope{root.path()};
    API::TWebServ server;
    int port = 0;

    Installation()
    {
        Application();
        api_hash = Token;
        QDir().mkpath(root_dir + "/system/public_html");
        QFile index(root_dir + "/system/public_html/index.html");
        index.open(QIODevice::WriteOnly);
        index.write(QByteArray(2048, 'x'));
        index.close();
        QFile mime(root_dir + "/system/mime.types");
        mime.open(QIODevice::WriteOnly);
        mime.write("html=text/html\n");
        mime.close();
        App->Add("lang").Add("conversion_result", "Result");
        Started = true;
        server.LoadMimeTypes(root_dir + "/system/mime.types");
        server.Start("127.0.0.1", 0);
        port = server.Port();
    }
    ~Installation()
    {
        server.Stop();
        QCoreApplication::processEvents();
    }
};

// Sends total requests over 12 connections while the main thread sleeps in its event loop, as in the
// program, serving the queued steps until the clients are done.
void Load(benchmark::State &state, int port, const std::string &target, int total)
{
    Application();
    for (auto _ : state) {
        Bench::Load(state, "127.0.0.1", port, target, Connections, total,
                    [](const std::atomic<int> &running) {
                        QEventLoop loop;
                        QTimer done;
                        QObject::connect(&done, &QTimer::timeout, [&] {
                            if (running == 0) {
                                loop.quit();
                            }
                        });
                        done.start(5);
                        loop.exec();
                    });
    }
}

void BareConstant(benchmark::State &state)
{
    Bench::TBareServer bare(Connections, "/", "OK", "text/plain");
    Load(state, bare.port, "/", 10000);
}

void StaticFile(benchmark::State &state)
{
    Installation installation;
    Load(state, installation.port, "/index.html", 10000);
}

const std::string ConvertTarget = "/api/cmd/" + Token.toStdString() + "/convert/b%C3%BCcher.test";

void TokenCheckedVerb(benchmark::State &state)
{
    Installation installation;
    Load(state, installation.port, ConvertTarget, 10000);
}

// One such request through the GET handler alone, as a connection thread runs it once the head is
// read: the token check, the conversion, the reply and the API log line, without the network; for an
// ASCII name (0) and for that one (1).
void ConvertHandler(benchmark::State &state)
{
    const std::string target =
        state.range(0) == 0 ? "/api/cmd/" + Token.toStdString() + "/convert/example.test" : ConvertTarget;
    Installation installation;
    API::TWebContext context;
    context.conversionLabel = QStringLiteral("Result");
    if (!Log::WebLogger.Open(root_dir + "/api.log", Platform::LockedOpenMode::Empty).isEmpty()) {
        state.SkipWithError("cannot open the API log");
        return;
    }
    httplib::Request req;
    req.method = "GET";
    req.target = target;
    req.version = "HTTP/1.1";
    req.remote_addr = "127.0.0.1";
    req.headers = {{"Host", "127.0.0.1:8780"}, {"User-Agent", "cpp-httplib/0.11"}, {"Accept", "*/*"}};
    for (auto _ : state) {
        httplib::Response res;
        API::WebServCommandGet(context, req, res);
        benchmark::DoNotOptimize(res.body.data());
    }
    Log::WebLogger.Close();
}

// The same while 100 sockets that send nothing, and connect again whenever dropped, stay open.
void TokenCheckedVerbWithIdleSockets(benchmark::State &state)
{
    Installation installation;
    Testing::THostileClients idle("127.0.0.1", std::uint16_t(installation.port), 100, 0);
    if (!idle.WaitUntilConnected(std::chrono::seconds(30))) {
        state.SkipWithError("the idle sockets did not connect");
        return;
    }
    Load(state, installation.port, ConvertTarget, 10000);
}

// A listing queued through the API and built by the dispatcher on a 300 ms tick: its latency must stay
// within two ticks.
void QueuedVerbWithMainTick(benchmark::State &state)
{
    Installation installation;
    API::SetVerbHandler(API::ApiVerb::Tasks, [](std::int64_t, TAssoc &entry, const QStringList &) {
        entry["result"].SetVal("table");
    });
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [] { API::ApiScheduler(); });
    tick.start(300);
    Load(state, installation.port, "/api/cmd/" + Token.toStdString() + "/tasks", 120);
    API::SetVerbHandler(API::ApiVerb::Tasks, {});
}

} // namespace

BENCHMARK(BareConstant)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(StaticFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(TokenCheckedVerb)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(ConvertHandler)->Arg(0)->Arg(1)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(TokenCheckedVerbWithIdleSockets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(QueuedVerbWithMainTick)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
