// Latency and throughput of the HTTP API: 10,000 requests over 12 kept-alive connections for a static
// file and for a token-checked verb answered on the connection thread, also while 100 idle sockets stay
// open, against a bare server of the same library answering a constant string; and how soon a queued
// verb answers with a 300 ms main tick.

#include "api/api.h"
#include "api/dispatcher.h"
#include "api/webserv.h"
#include "appscope.h"
#include "bareserver.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "hostileclients.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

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

// Sends total requests over 12 connections while the main thread serves its queued steps; reports the
// median and 99th percentile latency and the request rate.
void Load(benchmark::State &state, int port, const std::string &target, int total)
{
    Application();
    for (auto _ : state) {
        std::vector<std::vector<double>> latencies(Connections);
        std::atomic<int> running{Connections};
        std::atomic<int> failures{0};
        QElapsedTimer wall;
        wall.start();
        std::vector<std::thread> clients;
        for (int c = 0; c < Connections; ++c) {
            clients.emplace_back([&, c] {
                httplib::Client client("127.0.0.1", port);
                client.set_keep_alive(true);
                client.set_tcp_nodelay(true);
                const int count = total / Connections + (c < total % Connections ? 1 : 0);
                for (int i = 0; i < count; ++i) {
                    const auto start = std::chrono::steady_clock::now();
                    const auto result = client.Get(target.c_str());
                    const auto end = std::chrono::steady_clock::now();
                    if (!result || result->status != 200) {
                        ++failures;
                    }
                    latencies[c].push_back(std::chrono::duration<double, std::micro>(end - start).count());
                }
                --running;
            });
        }
        // The main thread sleeps in its event loop, as in the program, until the clients are done.
        QEventLoop loop;
        QTimer done;
        QObject::connect(&done, &QTimer::timeout, [&] {
            if (running == 0) {
                loop.quit();
            }
        });
        done.start(5);
        loop.exec();
        for (std::thread &client : clients) {
            client.join();
        }
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        std::vector<double> all;
        for (const auto &part : latencies) {
            all.insert(all.end(), part.begin(), part.end());
        }
        std::sort(all.begin(), all.end());
        state.counters["p50_us"] = all[all.size() / 2];
        state.counters["p99_us"] = all[all.size() * 99 / 100];
        state.counters["max_us"] = all.back();
        state.counters["req_per_s"] = double(all.size()) / seconds;
        state.counters["failures"] = failures.load();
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

BENCHMARK(BareConstant)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StaticFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TokenCheckedVerb)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TokenCheckedVerbWithIdleSockets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QueuedVerbWithMainTick)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
