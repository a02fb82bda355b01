/*
 * Times NaturalCompare on every ordered pair from a fixed list of module-like names, and reports
 * the rate per comparison.
 */
#include "core/sort.h"

#include <QStringList>
#include <benchmark/benchmark.h>

namespace {

// The names mix upper and lower case, and digit runs of unequal length such as 8.2 and 8.10, where
// number order and character order differ.
const QStringList ModuleNames = {
    "Apache-2.4",   "apache-2.4-x64", "Nginx-1.25",  "nginx-1.27.1", "PHP-7.4",       "PHP-8.1",
    "PHP-8.2",      "PHP-8.10",       "php_8.3_nts", "MySQL-8.0",    "MySQL-8.4",     "MariaDB-10.11",
    "MariaDB-11.4", "PostgreSQL-16",  "Redis-7.2",   "Memcached",    "Node-18.20.4",  "Node-20.17.0",
    "Node-22.9.0",  "MongoDB-7.0",    "Bind-9.18",   "Mailpit-1.20", "Elasticsearch", "Python-3.12"};

void BM_NaturalCompare(benchmark::State &state)
{
    for (auto _ : state) {
        // 24 names make 576 comparisons a round, each pair in both orders and each name with
        // itself.
        for (const QString &a : ModuleNames) {
            for (const QString &b : ModuleNames) {
                benchmark::DoNotOptimize(Tarn::NaturalCompare(a, b));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * ModuleNames.size() * ModuleNames.size());
}
BENCHMARK(BM_NaturalCompare);

} // namespace
