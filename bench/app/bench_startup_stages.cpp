// Start-up from the data tree to the clearing of read-only folders (system settings, constants, the
// general log, program settings, language, working folders, the three logs, the lock file, the banner),
// on a copy of the demo installation and on one grown to 200 modules and 2,000 language texts.

#include "app/datatree.h"
#include "app/mainwindow.h"
#include "app/starter.h"
#include "appscope.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace Tarn;

constexpr int kModules = 200;
constexpr int kLanguageTexts = 2000;

QString Installation()
{
    return QDir::cleanPath(QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
                           QStringLiteral("/../../installation"));
}

bool Append(const QString &file, const QByteArray &bytes)
{
    QFile output(file);
    return output.open(QIODevice::WriteOnly | QIODevice::Append) && output.write(bytes) == bytes.size();
}

// Module folders as the catalogue lays them out, and language texts beyond the required ones.
bool Grow(const QString &root)
{
    for (int i = 0; i < kModules; ++i) {
        const QString module = QStringLiteral("module-%1").arg(i, 3, 10, QChar(u'0'));
        for (const QString &folder :
             {root + QStringLiteral("/modules/") + module + QStringLiteral("/corvane_data"),
              root + QStringLiteral("/config/") + module + QStringLiteral("/default/templates")}) {
            if (!QDir().mkpath(folder)) {
                return false;
            }
        }
    }
    const QString lang = root + QStringLiteral("/system/lang/English.ini");
    QFile file(lang);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const qsizetype present = file.readAll().count("\r\n") - 2;
    QByteArray extra;
    for (qsizetype i = present; i < kLanguageTexts; ++i) {
        extra += QStringLiteral("bench_text_%1 = A text that a module or addon would bring along\r\n")
                     .arg(i)
                     .toUtf8();
    }
    return Append(lang, extra);
}

// What shutdown gives back, so that the next run starts from nothing again.
void GiveBack()
{
    Log::Logger.Close();
    Log::SchedulerLogger.Close();
    Log::WebLogger.Close();
    lockfs.reset();
    Starter::FreeDataTree();
}

void StartupStages(benchmark::State &state, bool grown)
{
    QTemporaryDir root;
    if (!root.isValid() ||
        !Testing::CopyTree(Installation(), root.path(), {QStringLiteral("logs"), QStringLiteral("temp")}) ||
        (grown && !Grow(root.path()))) {
        state.SkipWithError("the installation could not be prepared");
        return;
    }
    // Start-up makes the tree itself; the scope gives the flags back afterwards.
    const Testing::TAppScope scope(root.path(), Testing::TAppScope::Tree::None);
    for (auto _ : state) {
        const bool started = Starter::RunStartupStages(root.path(), {});
        state.PauseTiming();
        GiveBack();
        if (!started) {
            state.SkipWithError("start-up failed");
            return;
        }
        state.ResumeTiming();
    }
}

void BM_StartupStages_Demo(benchmark::State &state)
{
    StartupStages(state, false);
}

void BM_StartupStages_200Modules2000Texts(benchmark::State &state)
{
    StartupStages(state, true);
}

BENCHMARK(BM_StartupStages_Demo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupStages_200Modules2000Texts)->Unit(benchmark::kMillisecond);

} // namespace
