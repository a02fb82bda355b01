/*
 * Times lookups and key listings on TAssoc nodes of the sizes where their cost shows. WideNode and
 * SomeKeys supply a node of 10,000 children and a sample of its names for the lookups by name,
 * while the queue benchmark builds its own tree of many small entries. All trees and key lists are
 * made before the loops, so only the access is timed.
 */
#include "core/assocarrays.h"

#include <benchmark/benchmark.h>

using Tarn::TAssoc;

namespace {

constexpr int KeyCount = 10000;

// A node of 10,000 children under module-like names, half of them also reachable by integer id.
std::unique_ptr<TAssoc> WideNode()
{
    auto node = std::make_unique<TAssoc>(true);
    for (int i = 0; i < KeyCount; ++i) {
        node->Add(QStringLiteral("module-%1.%2").arg(i % 97).arg(i), i);
    }
    return node;
}

// Every seventh name, 1,429 in all, spread over the whole node. The pattern must stay the same as
// in WideNode, or the lookups would ask for names that are not there.
QStringList SomeKeys()
{
    QStringList keys;
    for (int i = 0; i < KeyCount; i += 7) {
        keys.append(QStringLiteral("module-%1.%2").arg(i % 97).arg(i));
    }
    return keys;
}

void BM_GetItem(benchmark::State &state)
{
    const auto node = WideNode();
    const QStringList keys = SomeKeys();
    for (auto _ : state) {
        for (const QString &key : keys) {
            // Passes the address, so that the reference is used without copying the child.
            benchmark::DoNotOptimize(&(*node)[key]);
        }
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK(BM_GetItem);

void BM_IsSet(benchmark::State &state)
{
    const auto node = WideNode();
    QStringList keys = SomeKeys();
    // Every second key is made unknown, starting with the first: 715 of the 1,429 lookups miss and
    // 714 hit, so both outcomes are in the figure.
    for (qsizetype i = 0; i < keys.size(); i += 2) {
        keys[i] += QLatin1String("-missing");
    }
    for (auto _ : state) {
        for (const QString &key : keys) {
            benchmark::DoNotOptimize(node->IsSet(key));
        }
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK(BM_IsSet);

// What the passes ask of a queue many times a second: each entry by its integer id, then some of its
// members by literal name.
void BM_QueueWalk(benchmark::State &state)
{
    TAssoc queue(true);
    for (qint64 id = 1; id <= 2000; ++id) {
        TAssoc &entry = queue.Add(id);
        // The members hold the id, which starts at 1, so the test of ctime for more than 0 holds
        // in every entry.
        for (const char *member : {"Cmd", "Api", "command", "delete", "done", "error", "module", "ctime"}) {
            entry.Add(member, id);
        }
        // Added without a value: the walk asks only whether it is there.
        entry.Add("ready");
    }
    const Tarn::AssocArrays::TAssocKeys ids = queue.IntAscKeys();
    for (auto _ : state) {
        for (const Tarn::Variant &id : ids) {
            TAssoc &entry = queue[id];
            benchmark::DoNotOptimize(entry.IsSet("ready") && entry["delete"].Val().ToBool() &&
                                     entry["ctime"].Val().ToInt64() > 0);
        }
    }
    state.SetItemsProcessed(state.iterations() * ids.size());
}
BENCHMARK(BM_QueueWalk);

void BM_AscKeys(benchmark::State &state)
{
    const auto node = WideNode();
    for (auto _ : state) {
        // The list is asked for anew in each round, and the items are counted as keys listed, not
        // as calls.
        benchmark::DoNotOptimize(node->AscKeys());
    }
    state.SetItemsProcessed(state.iterations() * KeyCount);
}
BENCHMARK(BM_AscKeys)->Unit(benchmark::kMillisecond);

} // namespace
