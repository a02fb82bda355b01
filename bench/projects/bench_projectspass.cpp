// The projects pass over 500 projects of two domains each, with env.ini and tasks.ini: the start-up pass
// (search, migration check, reading, console files) and a later pass (completion and console files
// only), against reading the same files in a plain loop, the floor set by the file system.

#include "../../tests/projects/test_projectsapp.h"
#include "projects/projectspass.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace Tarn;

namespace {

constexpr int Projects = 500;

void Write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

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
            Write(folder + "/.cvn/project.ini", "[" + a + "]\r\nweb_root = {base_dir}/public\r\n\r\n[" + b +
                                                    "]\r\napp_start_command = run {host}\r\n");
            Write(folder + "/.cvn/env.ini", "[" + a + "]\r\nAPP_ENV = dev\r\nDB_NAME = a\r\n\r\n[" + b +
                                                "]\r\nAPP_ENV = dev\r\nDB_NAME = b\r\n");
            Write(folder + "/.cvn/tasks.ini", "[" + a + "]\r\nclean = 0 3 * * * 0 on date\r\n\r\n[" + b +
                                                  "]\r\nclean = 0 4 * * * 0 on date\r\n");
            files << folder + "/.cvn/project.ini" << folder + "/.cvn/env.ini" << folder + "/.cvn/tasks.ini";
        }
        ProjectsTest::BuildProjectsApp(temp.path());
    }
    ~TTree() { App.reset(); }

    QTemporaryDir temp;
    QStringList files;
};

TTree &Tree()
{
    static TTree tree;
    return tree;
}

void BM_ProjectsPassFirst(benchmark::State &state)
{
    Tree();
    for (auto _ : state) {
        state.PauseTiming();
        (*App)["tasks"].Clear();
        state.ResumeTiming();
        Init::InitProjects(false);
    }
    state.counters["domains"] = (*App)["domains"].Count();
}
BENCHMARK(BM_ProjectsPassFirst)->Unit(benchmark::kMillisecond);

void BM_ProjectsPassLater(benchmark::State &state)
{
    Tree();
    Init::InitProjects(false);
    for (auto _ : state)
        Init::InitProjects(true);
}
BENCHMARK(BM_ProjectsPassLater)->Unit(benchmark::kMillisecond);

void BM_PlainReadLoop(benchmark::State &state)
{
    const QStringList &files = Tree().files;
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
