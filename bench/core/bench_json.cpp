/*
 * Times TAssoc's writing and reading of JSON on a large generated tree, with Qt's parser as the
 * measure to compare with. StateTree builds the tree, ToJSON turns it into the text, and both
 * reading benchmarks take that same text, so their rates can be set side by side. Tree and text
 * are made before the loops and stay out of the figures.
 */
#include "core/assocarrays.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>

using Tarn::TAssoc;

namespace {

// A tree shaped like the program's state: modules with their fields and profiles, about 5 MB as JSON.
std::unique_ptr<TAssoc> StateTree()
{
    auto root = std::make_unique<TAssoc>(true);
    TAssoc &modules = root->Add("modules");
    // The size is taken only at every hundredth module, since it means writing the whole tree as
    // JSON; at m = 150 the first condition already holds and nothing is written. The tree
    // therefore ends with a multiple of 100 modules, at the first one that reaches 5,000,000
    // characters.
    for (int m = 0; m % 100 != 0 || root->ToJSON().size() < 5'000'000; ++m) {
        TAssoc &module = modules.Add(QStringLiteral("php-8.%1").arg(m));
        module.Add("name", QStringLiteral("PHP 8.%1").arg(m));
        module.Add("path", QStringLiteral("/srv/corvane/modules/php-8.%1/bin/php-cgi").arg(m));
        module.Add("enabled", m % 2 == 0);
        // The largest unsigned 64-bit value, 18446744073709551615: neither a signed 64-bit integer
        // nor a double holds it exactly.
        module.Add("handle", ~quint64(0));
        module.Add("state_time", qint64(1760000000000) + m);
        module.Add("ip", QStringLiteral("127.0.%1.%2").arg(m / 250).arg(m % 250 + 1));
        module.Add("port", 9000 + m);
        TAssoc &profiles = module.Add("profiles");
        for (int p = 0; p < 8; ++p) {
            TAssoc &profile = profiles.Add(QStringLiteral("profile-%1").arg(p));
            // Quotes, a backslash and a tab must be escaped in JSON, so every profile takes the
            // writer and the reader through their escapes.
            profile.Add("comment", QStringLiteral("Profile \"%1\" with a path C:\\x/y and a tab\t").arg(p));
            profile.Add("max_shutdown_time", 10000);
            profile.Add("active", p == 0);
        }
    }
    return root;
}

void BM_ToJSON(benchmark::State &state)
{
    const auto tree = StateTree();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QString json = tree->ToJSON();
        bytes = json.size();
        benchmark::DoNotOptimize(json.constData());
    }
    // Counts QString characters as bytes. The tree holds only ASCII, so the number equals the
    // UTF-8 length that the Qt baseline counts.
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["chars"] = double(bytes);
}
BENCHMARK(BM_ToJSON)->Unit(benchmark::kMillisecond);

void BM_FromJSON(benchmark::State &state)
{
    const QString json = StateTree()->ToJSON();
    for (auto _ : state) {
        // A new tree each round, so FromJSON never meets the entries of the round before; building
        // and freeing it is part of the time.
        TAssoc tree(true);
        tree.FromJSON(json);
        benchmark::DoNotOptimize(tree.Count());
    }
    state.SetBytesProcessed(state.iterations() * json.size());
    state.counters["chars"] = double(json.size());
}
BENCHMARK(BM_FromJSON)->Unit(benchmark::kMillisecond);

// The baseline: Qt's own reader on the same text as the UTF-8 it reads.
void BM_QJsonDocumentFromJson(benchmark::State &state)
{
    const QByteArray json = StateTree()->ToJSON().toUtf8();
    // Checked before the loop, as a text that Qt rejects would otherwise be timed as a very fast
    // parse.
    if (!QJsonDocument::fromJson(json).isObject())
        state.SkipWithError("Qt does not read the text");
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(json);
        benchmark::DoNotOptimize(document.isObject());
    }
    state.SetBytesProcessed(state.iterations() * json.size());
}
BENCHMARK(BM_QJsonDocumentFromJson)->Unit(benchmark::kMillisecond);

} // namespace
