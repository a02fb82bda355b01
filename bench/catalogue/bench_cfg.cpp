// Cfg over a module template of 200 lines that holds 50 placeholders, with a message table of the
// size the shipped language file has.

#include "../../tests/catalogue/catalogue_app.h"
#include "catalogue/placeholders.h"

#include <benchmark/benchmark.h>

using namespace Tarn;

namespace {

// Builds the text that Cfg gets: 200 lines ending in CRLF, each filled with plain words, so that
// most of the text holds nothing to replace.
QString Template()
{
    const char *placeholders[] = {"{root_dir}",     "{port}",         "{ip}",          "{module_name}",
                                  "{lang_text_17}", "{log_level}",    "{cmd_api_url}", "{profile_name}",
                                  "{time_zone}",    "{lang_text_300}"};
    QString text;
    for (int line = 0; line < 200; ++line) {
        text +=
            QStringLiteral("    directive_%1 option value with some ordinary configuration text").arg(line);
        if (line % 4 == 0)
            text += QStringLiteral(" ") + placeholders[(line / 4) % 10];
        text += QStringLiteral(";\r\n");
    }
    return text;
}

void BM_CfgModuleTemplate(benchmark::State &state)
{
    Testing::TAppScope scope(QStringLiteral("/opt/corvane"));
    Testing::FillCatalogueApp();
    Testing::AddModule("nginx");
    TAssoc &lang = (*App)["lang"];
    // The keys run from text_0 to text_439, so the template's {lang_text_17} and {lang_text_300}
    // both name entries of this table.
    for (int i = 0; i < 440; ++i)
        lang.Add(QStringLiteral("text_%1").arg(i), QStringLiteral("Language text number %1").arg(i));
    const QString text = Template();
    for (auto _ : state)
        benchmark::DoNotOptimize(Env::Cfg("nginx", "/", text, false, false, ".conf"));
}
BENCHMARK(BM_CfgModuleTemplate)->Unit(benchmark::kMicrosecond);

} // namespace
