// The log viewer: a rescan of a logs folder of 2,000 files (the tree data alone and with the tree
// widget filled), and the last lines of a 1 GB log, as the reader gives them and as a panel shows them.
// The big log is sparse (zeros up to its last 96 MiB of lines), so it costs no disk.

#include "appscope.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/utils_logtail.h"
#include "windows/logform.h"
#include "windows/logtree.h"
#include "windows/logtreeview.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace Tarn;

constexpr qint64 kBigLog = qint64(1) << 30;
constexpr qint64 kLinesTail = 96 * 1024 * 1024;

void Touch(const QString &path)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qFatal("cannot create %s", qPrintable(path));
    }
}

// 2,000 logs: 1,600 per-domain logs of 800 domains under four top-level domains, 350 module logs in
// 35 folders and 50 logs at the top.
const QString &LogsFolder2000()
{
    static QTemporaryDir root;
    static const QString logs = [] {
        const QString path = root.path() + QStringLiteral("/logs");
        const char *tlds[] = {"test", "local", "dev", "site"};
        for (int d = 0; d < 800; ++d) {
            const QString domain = QStringLiteral("project%1.%2").arg(d).arg(QLatin1String(tlds[d % 4]));
            Touch(path + QStringLiteral("/domains/") + domain + QStringLiteral("_access.log"));
            Touch(path + QStringLiteral("/domains/") + domain + QStringLiteral("_error.log"));
        }
        for (int m = 0; m < 350; ++m) {
            Touch(path + QStringLiteral("/modules/module%1/run%2.log").arg(m / 10).arg(m % 10));
        }
        for (int n = 0; n < 50; ++n) {
            Touch(path + QStringLiteral("/program%1.log").arg(n));
        }
        return path;
    }();
    return logs;
}

void BM_ScanLogFolder2000Files(benchmark::State &state)
{
    const QString &logs = LogsFolder2000();
    const bool grouped = state.range(0) != 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LogViewer::ScanLogFiles(logs, {}, grouped, QStringLiteral("Other")));
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_ScanLogFolder2000Files)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The rescan button: the folder scanned and the tree rebuilt, with its expanded nodes kept.
void BM_RescanTree2000Files(benchmark::State &state)
{
    const QString &logs = LogsFolder2000();
    TLogTree tree;
    tree.Rebuild(LogViewer::ScanLogFiles(logs, {}, true, QStringLiteral("Other")));
    tree.expandAll();
    for (auto _ : state) {
        tree.Rebuild(LogViewer::ScanLogFiles(logs, {}, true, QStringLiteral("Other")));
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_RescanTree2000Files)->Unit(benchmark::kMillisecond);

// A 1 GB log: a sparse run of zeros, then kLinesTail bytes of log lines.
const QString &BigLogRoot()
{
    static QTemporaryDir root;
    static const QString path = [] {
        const QString log = root.path() + QStringLiteral("/logs/general.log");
        QDir().mkpath(root.path() + QStringLiteral("/logs"));
        QFile file(log);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(kBigLog - kLinesTail) ||
            !file.seek(kBigLog - kLinesTail)) {
            qFatal("cannot create the big log");
        }
        file.write("\n");
        QByteArray block;
        for (int n = 0; block.size() < 1024 * 1024; ++n) {
            block += "[2026-12-16 03:58:59] Module php (default) started with the process id " +
                     QByteArray::number(4000 + n) + '\n';
        }
        while (file.size() < kBigLog) {
            file.write(block.left(int(std::min<qint64>(block.size(), kBigLog - file.size()))));
        }
        return root.path();
    }();
    return path;
}

void BM_ReadLastLinesOf1GBLog(benchmark::State &state)
{
    const QString log = BigLogRoot() + QStringLiteral("/logs/general.log");
    const qint64 lines = state.range(0);
    for (auto _ : state) {
        qint64 size = 0;
        benchmark::DoNotOptimize(Utils::File_ReadLog(log, lines + 1, size, TLogForm::MAX_LOG_TAIL_BYTES));
    }
}
BENCHMARK(BM_ReadLastLinesOf1GBLog)->Arg(1000)->Arg(999999999)->Unit(benchmark::kMillisecond);

// A panel that shows the last 1,000 lines of the 1 GB log, read again and shown: the count alternates
// between 1,000 and 999, so every reload replaces the panel's text.
void BM_PanelShowsLast1000LinesOf1GBLog(benchmark::State &state)
{
    {
        const Testing::TAppScope scope(BigLogRoot());
        TAssoc &lang = App->Add("lang");
        for (const char *key : {"logs_empty_log", "logs_file_not_found", "tld_domains"}) {
            lang.Add(key, QString::fromLatin1(key));
        }
        TLogForm form;
        form.show();
        auto *num = form.findChild<QLineEdit *>(QStringLiteral("num"));
        auto *reload = form.findChild<QPushButton *>(QStringLiteral("ReloadLog"));
        auto *memo = form.findChild<QPlainTextEdit *>(QStringLiteral("MemoTopLeft"));
        bool even = false;
        for (auto _ : state) {
            even = !even;
            num->setText(even ? QStringLiteral("999") : QStringLiteral("1000"));
            reload->click();
            // The log is read on a worker thread and shown once read.
            while (form.Reading()) {
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        }
        if (memo->blockCount() < 999) {
            state.SkipWithError("the panel shows too few lines");
        }
    }
    RunState = ExitRequested;
}
BENCHMARK(BM_PanelShowsLast1000LinesOf1GBLog)->Unit(benchmark::kMillisecond);

} // namespace
