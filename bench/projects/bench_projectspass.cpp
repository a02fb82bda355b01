// The projects pass over 500 projects of two domains each, with env.ini and tasks.ini: the start-up pass
// (search, migration check, reading, console files) and a later pass (completion and console files
// only), against reading the same files in a plain loop, the floor set by the file system.

#include "../../tests/projects/test_projectsapp.h"
#include "files.h"
#include "projects/projectspass.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace Tarn;

namespace {

constexpr int Projects = 500;

struct TTree
{
    TTree()
    {
        QDir().mkpath(temp.path() + "/data/cli");
        for (int i = 0; i < Projects; ++i) {
            const QString folder =
                QStringLiteral("%1/home/group%2/project%3").arg(temp.path()).arg(i % 10).arg(i);
            const QByteArray a = QStringLiteral("p%1-a.test").arg(i).toUtf8();
            const QByteArray b = QStringLiteral("p%1-b.test").arg(i).toUtf8();
            QDir().mkpath(folder + "/public");
            // Keys already current and sorted, so the key clean-up finds nothing to rewrite.
            const bool written = Testing::WriteBytes(folder + "/.cvn/project.ini",
                                                     "[" + a + "]\r\nweb_root = {base_dir}/public\r\n\r\n[" +
                                                         b + "]\r\napp_start_command = run {host}\r\n") &&
                                 Testing::WriteBytes(folder + "/.cvn/env.ini",
                                                     "[" + a + "]\r\nAPP_ENV = dev\r\nDB_NAME = a\r\n\r\n[" +
                                                         b + "]\r\nAPP_ENV = dev\r\nDB_NAME = b\r\n") &&
                                 Testing::WriteBytes(folder + "/.cvn/tasks.ini",
                                                     "[" + a + "]\r\nclean = 0 3 * * * 0 on date\r\n\r\n[" +
                                                         b + "]\r\nclean = 0 4 * * * 0 on date\r\n");
            complete = complete && written;
            files << folder + "/.cvn/project.ini" << folder + "/.cvn/env.ini" << folder + "/.cvn/tasks.ini";
        }
        complete = ProjectsTest::FillProjectsApp(temp.path()).isEmpty() && complete;
    }

    QTemporaryDir temp;
    Testing::TAppScope scope{temp.path()};
    QStringList files;
    bool complete = true;
};

// The projects, or null when they could not be prepared (the benchmark is then skipped).
TTree *Tree(benchmark::State &state)
{
    static TTree tree;
    if (!tree.complete) {
        state.SkipWithError("the projects could not be prepared");
        return nullptr;
    }
    return &tree;
}

void BM_ProjectsPassFirst(benchmark::State &state)
{
    if (!Tree(state)) {
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        (*App)["tasks"].Clear();
        state.ResumeTiming();
        Projects::InitProjects(false);
    }
    state.counters["domains"] = (*App)["domains"].Count();
}
BENCHMARK(BM_ProjectsPassFirst)->Unit(benchmark::kMillisecond);

void BM_ProjectsPassLater(benchmark::State &state)
{
    if (!Tree(state)) {
        return;
    }
    Projects::InitProjects(false);
    for (auto _ : state)
        Projects::InitProjects(true);
}
BENCHMARK(BM_ProjectsPassLater)->Unit(benchmark::kMillisecond);

void BM_PlainReadLoop(benchmark::State &state)
{
    const TTree *tree = Tree(state);
    if (!tree) {
        return;
    }
    const QStringList &files = tree->files;
    for (auto _ : state) {
        qint64 bytes = 0;
        for (const QString &path : files) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll().size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_PlainReadLoop)->Unit(benchmark::kMillisecond);

} // namespace
