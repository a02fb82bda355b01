// Reading an installation at start-up: 50 addons (environment and one generated file each), then 200
// modules (descriptor, user state, menu file) and the three profiles of every module (auto address,
// environment with two addons, template section).

#include "../../tests/catalogue/test_modules_app.h"
#include "catalogue/addons.h"
#include "catalogue/modules.h"
#include "catalogue/profiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <optional>

using namespace Tarn;

namespace {

constexpr int Addons = 50;
constexpr int Modules = 200;
constexpr int ProfilesPerModule = 3;

// Creates the missing parent directories first, as QFile does not: section(u'/', 0, -2) drops the
// last part of the path, so /a/b/addon.ini gives /a/b. The lines are joined with CRLF behind a
// UTF-8 byte order mark.
void WriteIni(const QString &path, const QStringList &lines)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("\xEF\xBB\xBF" + lines.join("\r\n").toUtf8() + "\r\n");
}

void BuildInstallation(const QString &root)
{
    QDir().mkpath(root + "/system");
    QDir().mkpath(root + "/temp");
    for (int a = 0; a < Addons; ++a) {
        // Padded to two digits, addon-00 to addon-49. The modules' used_addons_environment further
        // down builds the same names with the same padding; change both together, or the profiles
        // name addons that do not exist.
        const QString name = QString("addon-%1").arg(a, 2, 10, QChar('0'));
        const QString data = root + "/addons/" + name + "/corvane_data";
        WriteIni(data + "/addon.ini",
                 {"[main]", "", QString("category = group-%1").arg(a % 5), "version = 1.0", "",
                  "[environment]", "", "PATH = {root_dir}/addons/{addon_name}/bin:%PATH%",
                  "TOOL_HOME = {root_dir}/addons/{addon_name}", "TOOL_MODE = bench", "", "[tool.conf]", "",
                  "comment = #", "destination = {root_dir}/addons/{addon_name}/tool.conf"});
        WriteIni(data + "/templates/tool.conf",
                 {"home = {root_dir}/addons/{addon_name}", "env = {environment}"});
    }
    for (int m = 0; m < Modules; ++m) {
        // Padded to three digits, mod-000 to mod-199. BM_LoadAllProfiles asks for mod-199 by its
        // literal name, so it depends on this width and on Modules being 200.
        const QString name = QString("mod-%1").arg(m, 3, 10, QChar('0'));
        const QString data = root + "/modules/" + name + "/corvane_data";
        WriteIni(data + "/module.ini",
                 {"[main]", "", "architecture = x64", QString("category = cat-%1").arg(m % 10),
                  "http_engine = on", "version = 2.4", "", "[docs]", "", "English = https://docs.example/"});
        WriteIni(data + "/menu.ini",
                 {"[Open]", "", "command = xdg-open {root_dir}", "category = modules\\" + name});
        const QString config = root + "/config/" + name;
        WriteIni(config + "/module.ini", {"[main]", "", "profile = p0", "enabled = 1"});
        // The profiles p0 to p2 differ in their port alone, 8000 to 8002. Each names two
        // neighbouring addons, and the modulo keeps both within the 50 there are: module 7 uses
        // addon-07 and addon-08, module 49 uses addon-49 and addon-00, module 50 begins again with
        // addon-00.
        for (int p = 0; p < ProfilesPerModule; ++p)
            WriteIni(
                config + QString("/p%1/settings.ini").arg(p),
                {"[main]",
                 "",
                 "ip = auto",
                 QString("port = %1").arg(8000 + p),
                 "start_command = {root_dir}/modules/{module_name}/bin/server -c {root_dir}/config/x.conf",
                 "start_directory = {root_dir}/modules/{module_name}",
                 "log_directory = {root_dir}/logs/{module_name}",
                 "work_directories = {root_dir}/temp/{module_name} {root_dir}/data/{module_name}",
                 "log_level_values = debug info warn error",
                 "log_level = info",
                 QString("used_addons_environment = addon-%1 addon-%2")
                     .arg(m % Addons, 2, 10, QChar('0'))
                     .arg((m + 1) % Addons, 2, 10, QChar('0')),
                 "",
                 "[services]",
                 "",
                 "postgresql = off",
                 "",
                 "[environment]",
                 "",
                 "PATH = {root_dir}/modules/{module_name}/bin:%PATH%",
                 "APP_ENV = dev",
                 "APP_PORT = {port}",
                 "",
                 "[server.conf]",
                 "",
                 "comment = #",
                 "destination = {root_dir}/config/{module_name}/server.conf"});
    }
}

void ReadCatalogue()
{
    Catalogue::InitAddons();
    Catalogue::InitModules();
}

// Walks the modules that App holds, not the constant Modules, so ReadCatalogue must have run
// before; on an empty list it would load nothing. The names p0 to p2 are those of the directories
// BuildInstallation wrote.
void LoadProfiles()
{
    for (const Variant &module : (*App)["modules"].Keys())
        for (int p = 0; p < ProfilesPerModule; ++p)
            Catalogue::Initialize((*App)["modules"][module.ToString()], module.ToString(),
                                  QString("p%1").arg(p));
}

// Needs an open TAppScope: each caller creates one just before, and fills App anew for it.
void FillApp()
{
    Testing::FillCatalogueApp();
    Testing::FillInstallationApp();
}

// The installation of every start but the first: the modules' addresses are stored and their user
// states written.
QString InstalledRoot()
{
    // Static, so that both benchmarks read the same directory and it is removed only when the
    // program exits. It must stand before ready, whose initializer uses its path.
    static QTemporaryDir root;
    // The initializer of a static local runs once, on the first call, so the files are written a
    // single time however often the benchmarks are entered. Its scope ends with the lambda; what
    // stays for later calls is on disk.
    static const bool ready = [] {
        Testing::TAppScope scope(root.path());
        BuildInstallation(root_dir);
        FillApp();
        ReadCatalogue();
        LoadProfiles();
        return true;
    }();
    (void)ready;
    return root.path();
}

bool ReadWhole()
{
    // The addon names are expected in one string with a blank between them, so 50 addons make 49
    // blanks. One that is left out lowers the count and shows here.
    return (*App)["modules"].Count() == Modules &&
           (*App)["var"]["addons_list"].Val().ToString().count(u' ') == Addons - 1;
}

// What start-up reads: the addons with their generated files, then the modules.
void BM_ReadCatalogue(benchmark::State &state)
{
    const QString root = InstalledRoot();
    std::optional<Testing::TAppScope> scope;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh scope and a refilled App for every round, made while the clock stands, so that
        // each round reads the installation from the start and not into the result of the last
        // one.
        scope.emplace(root);
        FillApp();
        state.ResumeTiming();
        ReadCatalogue();
        state.PauseTiming();
        if (!ReadWhole())
            state.SkipWithError("the installation was not read whole");
        // Destroyed here while the clock is stopped; left to the next emplace or to the end of the
        // function, the scope would outlive the round it belongs to.
        scope.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadCatalogue)->Unit(benchmark::kMillisecond);

// What the supervisor loads before the modules' first commands: all profiles of every module.
void BM_LoadAllProfiles(benchmark::State &state)
{
    const QString root = InstalledRoot();
    std::optional<Testing::TAppScope> scope;
    for (auto _ : state) {
        state.PauseTiming();
        scope.emplace(root);
        FillApp();
        // Reading the catalogue is preparation here: LoadProfiles takes its modules from App, but
        // only the loading of their profiles, 600 in all, is to be timed.
        ReadCatalogue();
        state.ResumeTiming();
        LoadProfiles();
        state.PauseTiming();
        // Looks at the last module only, as a cheap sign that the loop over the modules got to its
        // end with all three profiles.
        if ((*App)["modules"]["mod-199"]["profiles"].Count() != ProfilesPerModule)
            state.SkipWithError("a profile did not load");
        scope.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadAllProfiles)->Unit(benchmark::kMillisecond);

} // namespace
