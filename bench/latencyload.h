#pragma once

// The load of the API benchmarks: GET requests over kept-alive connections, one after another on each,
// and the figures of their latencies in a benchmark's counters.

#include <atomic>
#include <benchmark/benchmark.h>
#include <functional>
#include <string>

namespace Bench {

// Called on the benchmark's thread while the clients run, until running is 0; by default it only waits.
using TWhileLoaded = std::function<void(const std::atomic<int> &running)>;

// Sends total GET requests of target to ip:port over `clients` connections with TCP_NODELAY; the
// median, 99th percentile and longest latency, the request rate and the failed requests (no reply or
// a status other than 200) go into state's counters, the wall time of the load into its manual time.
void Load(benchmark::State &state, const std::string &ip, int port, const std::string &target, int clients,
          int total, const TWhileLoaded &whileLoaded = {});

} // namespace Bench
