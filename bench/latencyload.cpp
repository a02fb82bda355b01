/*
 * Runs GET requests from several client threads at once and turns their latencies into benchmark
 * counters. Each thread has its own connection and its own list of times, and the calling thread
 * can do other work through the callback meanwhile. Only after all threads are joined are the
 * lists merged and sorted.
 */
#include "latencyload.h"

#include <algorithm>
#include <chrono>
#include <httplib.h>
#include <thread>
#include <vector>

namespace Bench {

void Load(benchmark::State &state, const std::string &ip, int port, const std::string &target, int clients,
          int total, const TWhileLoaded &whileLoaded)
{
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<int> running{clients};
    std::atomic<int> failures{0};
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client client(ip, port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            // The remainder goes to the first clients, one each: 10 requests over 4 clients make
            // 3, 3, 2 and 2.
            const int count = total / clients + (c < total % clients ? 1 : 0);
            for (int i = 0; i < count; ++i) {
                const auto start = std::chrono::steady_clock::now();
                const auto result = client.Get(target);
                const auto end = std::chrono::steady_clock::now();
                if (!result || result->status != 200) {
                    ++failures;
                }
                // No lock is needed: the outer vector has its full size before the first thread
                // starts, and each thread appends only to its own list. Failed requests are
                // recorded too.
                latencies[std::size_t(c)].push_back(
                    std::chrono::duration<double, std::micro>(end - start).count());
            }
            --running;
        });
    }
    if (whileLoaded) {
        // The callback must return once running is 0; the time it takes beyond that is counted in
        // seconds.
        whileLoaded(running);
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::vector<double> all;
    for (const std::vector<double> &part : latencies) {
        all.insert(all.end(), part.begin(), part.end());
    }
    std::sort(all.begin(), all.end());
    // With 1,000 latencies these are all[500] and all[990]. total must be at least 1, as an empty
    // list has no element to take.
    state.counters["p50_us"] = all[all.size() / 2];
    state.counters["p99_us"] = all[all.size() * 99 / 100];
    state.counters["max_us"] = all.back();
    state.counters["req_per_s"] = double(all.size()) / seconds;
    state.counters["failures"] = failures.load();
    // Takes effect only in a benchmark registered with UseManualTime.
    state.SetIterationTime(seconds);
}

} // namespace Bench
