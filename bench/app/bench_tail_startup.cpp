// The whole start of the program on a copy of the demo installation: from the process start to the
// moment it serves its panel, which it does only once start-up has decided Started. Each iteration
// then kills the program, untimed: what the next start measures must not depend on the exit path.
// And the demo's web stack: from the "on" requests for php and nginx to the first 200 of the PHP page,
// against starting php-fpm and nginx by hand on the files the program generated; the difference is
// the program's own share.

#include "benchonce.h"
#include "core/assocarrays.h"
#include "files.h"
#include "network.h"
#include "spawnchild.h"
#include "stallfigures.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const QByteArray Utf8Mark("\xEF\xBB\xBF");

// The program and its tools run with this benchmark's own environment.
pid_t Spawn(const QStringList &arguments)
{
    return Tarn::Testing::Spawn(arguments, QProcessEnvironment::systemEnvironment().toStringList());
}

// The reply to one GET request; empty when nothing answered.
QByteArray Get(const QString &ip, quint16 port, const QByteArray &path, const QByteArray &host = "corvane")
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip.toLatin1().constData(), &address.sin_addr);
    QByteArray reply;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        const QByteArray request =
            "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
        if (::write(fd, request.constData(), size_t(request.size())) == request.size()) {
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
                reply.append(buffer, n);
            }
        }
    }
    ::close(fd);
    return reply;
}

bool Replace(const QString &path, const QByteArray &from, const QByteArray &to)
{
    QByteArray text = Tarn::Testing::ReadBytes(path);
    return text.contains(from) && Tarn::Testing::WriteBytes(path, text.replace(from, to));
}

// The demo installation in a temporary folder with the built program and a free API port.
struct TDemoCopy
{
    // The program refuses a root path longer than 32 characters.
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/cvn-bench-XXXXXX")};
    QString ip;
    quint16 port = 0;

    QString Error()
    {
        const QString root = dir.path();
        if (waitpid(Spawn({"/bin/cp", "-a", CORVANE_INSTALLATION "/.", root}), nullptr, 0) < 0 ||
            !QFile::copy(CORVANE_PROGRAM, root + "/bin/corvane") ||
            !QFile::copy(CORVANE_KEEPER, root + "/bin/corvane-keeper")) {
            return "cannot copy the installation";
        }
        QFile file(root + "/system/program.dat");
        if (!file.open(QIODevice::ReadWrite)) {
            return "no program.dat";
        }
        QByteArray text = file.readAll();
        if (text.startsWith(Utf8Mark)) {
            text.remove(0, Utf8Mark.size());
        }
        Tarn::TAssoc settings(true);
        settings.FromJSON(QString::fromUtf8(text));
        ip = settings["general"]["api_ip"].Val().ToString();
        port = Tarn::Testing::FreePort(ip);
        settings["general"]["api_port"].SetVal(QString::number(port));
        file.resize(0);
        file.write(Utf8Mark + settings.ToJSON().toUtf8());
        // The start benchmark kills the program, and servers it started would outlive it; the stack
        // benchmark switches them on itself.
        for (const char *module : {"nginx", "php"}) {
            if (!Replace(root + "/config/" + module + "/module.ini", "enabled = 1", "enabled = 0")) {
                return "no web server module in the demo";
            }
        }
        // As root the servers' workers run as www-data and must reach the web root.
        QFile::setPermissions(root, QFile::permissions(root) | QFile::ReadOther | QFile::ExeOther);
        const pid_t script = Spawn({root + "/system/ssl/gen_cert.bat", "root"});
        int status = 0;
        if (script < 0 || waitpid(script, &status, 0) != script || status != 0) {
            return "cannot make the local root";
        }
        return {};
    }

    QString Path(const QString &relative) const { return dir.path() + u'/' + relative; }

    // A module's address as the program stored it.
    QString ModuleAddress(const QString &module) const
    {
        const QRegularExpressionMatch match = QRegularExpression("\\n" + module + " *= *([0-9.]+)")
                                                  .match(Tarn::Testing::ReadText(Path("system/modules.dat")));
        return match.captured(1);
    }

    // The API path of a module command, with this run's token.
    QByteArray Command(const QString &verb, const QString &module) const
    {
        const QRegularExpressionMatch match = QRegularExpression("(/api/cmd/[0-9A-F]{64})")
                                                  .match(Tarn::Testing::ReadText(Path("data/cvn.conf")));
        return (match.captured(1) + u'/' + verb + u'/' + module).toUtf8();
    }
};

constexpr quint16 HttpPort = 8080;

bool ServesThePage(const QString &address)
{
    return Get(address, HttpPort, "/", "demo.test").startsWith("HTTP/1.1 200");
}

// Waits until condition holds; false after 30 s.
template <typename Condition> bool WaitUntil(Condition condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 30000) {
            return false;
        }
        QThread::usleep(500);
    }
    return true;
}

// The program started on a fresh copy, serving its panel; -1 once the benchmark is skipped.
pid_t StartProgram(benchmark::State &state, TDemoCopy &copy)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (const QString error = copy.Error(); !error.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return -1;
    }
    const pid_t pid = Spawn({copy.Path("bin/corvane")});
    if (pid > 0 &&
        !WaitUntil([&] { return Get(copy.ip, copy.port, "/").contains("<title>Corvane</title>"); })) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        state.SkipWithError("the program did not start");
        return -1;
    }
    return pid;
}

// Switches php on, then nginx, as "cvn on" does: each request is answered once its module started.
// The address of nginx.
QString SwitchOnTheStack(const TDemoCopy &copy)
{
    Get(copy.ip, copy.port, copy.Command("on", "php"));
    Get(copy.ip, copy.port, copy.Command("on", "nginx"));
    return copy.ModuleAddress("nginx");
}

void Stop(pid_t pid)
{
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

void BM_StartToStarted(benchmark::State &state)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TDemoCopy copy;
    if (const QString error = copy.Error(); !error.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    const QString program = copy.dir.path() + "/bin/corvane";
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const pid_t pid = Spawn({program});
        while (!Get(copy.ip, copy.port, "/").contains("<title>Corvane</title>")) {
            if (clock.elapsed() > 30000 || waitpid(pid, nullptr, WNOHANG) == pid) {
                state.SkipWithError("the program did not start");
                kill(pid, SIGKILL);
                return;
            }
            QThread::usleep(500);
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// The yardstick of the start benchmarks' ratios: a bare Qt widgets application, from its start to its
// exit after one turn of its event loop, on the same platform.
void BM_BareQtApp(benchmark::State &state)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const pid_t pid = Spawn({CORVANE_BARE_QT_APP});
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || status != 0) {
            state.SkipWithError("the bare application did not run");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}

// The same start on a generated large installation: 200 copies of the demo module, as web servers,
// besides its own and 500 projects of one domain with an alias each. Besides the time to Started it
// reports the time until every generated module has written its start line, the longest stall of the
// program's main thread meanwhile (the stall probe's timer; also without the time the thread waited for a
// CPU, which the modules' own starts keep busy on a small machine), the same figures of an idle bare Qt
// application that runs beside it (what the machine alone costs a main thread: a virtual machine's own
// pauses show there too), the longest answer of a main-thread API request (convert) asked again and
// again while the modules start, the peak thread count, the peak RSS and the CPU share of the ten
// seconds after that.
struct TLargeCopy : TDemoCopy
{
    QString Grow(int modules, int projects)
    {
        const QString root = dir.path();
        for (int m = 0; m < modules; ++m) {
            const QString name = QStringLiteral("mod-%1").arg(m, 4, 10, QChar(u'0'));
            if (waitpid(Spawn({"/bin/cp", "-a", root + "/modules/heartbeat", root + "/modules/" + name}),
                        nullptr, 0) < 0 ||
                waitpid(Spawn({"/bin/cp", "-a", root + "/config/heartbeat", root + "/config/" + name}),
                        nullptr, 0) < 0) {
                return "cannot copy a module";
            }
            // Web servers, so that each start also takes the projects pass; without the demo's menu and
            // texts, which one module only may bring.
            const QString data = root + "/modules/" + name + "/corvane_data";
            QFile descriptor(data + "/module.ini");
            if (!QDir(data + "/lang").removeRecursively() || !QFile::remove(data + "/menu.ini") ||
                !descriptor.open(QIODevice::WriteOnly | QIODevice::Append) ||
                descriptor.write("\r\nhttp_engine  = on\r\n") < 0) {
                return "cannot make a module a web server";
            }
        }
        for (int p = 0; p < projects; ++p) {
            const QByteArray domain = QStringLiteral("p%1.test").arg(p).toUtf8();
            const QString folder = QStringLiteral("%1/home/group%2/project%3").arg(root).arg(p % 10).arg(p);
            if (!QDir().mkpath(folder + "/public") ||
                !Tarn::Testing::WriteBytes(folder + "/.cvn/project.ini",
                                           "[" + domain + "]\r\n\r\nserver_aliases = www." + domain +
                                               "\r\nweb_root = {base_dir}/public\r\n")) {
                return "cannot write a project";
            }
        }
        return {};
    }
};

// A figure of /proc/<pid>/status ("VmHWM", "Threads"); -1 once the process is gone.
qint64 StatusFigure(pid_t pid, const QByteArray &name)
{
    const QByteArray status = Tarn::Testing::ReadBytes(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(name + ':')) {
            return line.mid(name.size() + 1).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

// User and system CPU time of the process in clock ticks.
qint64 CpuTicks(pid_t pid)
{
    const QByteArray stat = Tarn::Testing::ReadBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : 0;
}

// The stall probe's record, shared with the program it is loaded into.
struct TStallRecord
{
    QString path;
    TStallFigures *figures = nullptr;

    explicit TStallRecord(const QString &file) : path(file)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0 && ::ftruncate(fd, sizeof(TStallFigures)) == 0) {
            void *shared = ::mmap(nullptr, sizeof(TStallFigures), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            figures = shared == MAP_FAILED ? nullptr : static_cast<TStallFigures *>(shared);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ~TStallRecord()
    {
        if (figures != nullptr) {
            ::munmap(figures, sizeof(TStallFigures));
        }
    }
    TStallRecord(const TStallRecord &) = delete;
    TStallRecord &operator=(const TStallRecord &) = delete;

    QStringList Environment() const
    {
        return QProcessEnvironment::systemEnvironment().toStringList()
               << QStringLiteral("LD_PRELOAD=" CORVANE_STALL_PROBE)
               << QStringLiteral("STALL_PROBE_FILE=") + path;
    }

    // A new measurement begins.
    void Restart() const
    {
        figures->LongestNs = 0;
        figures->LongestOwnNs = 0;
    }
};

bool AllStarted(const QString &root, int modules)
{
    for (int m = 0; m < modules; ++m) {
        const QString log =
            QStringLiteral("%1/logs/mod-%2/heartbeat.log").arg(root).arg(m, 4, 10, QChar(u'0'));
        if (!Tarn::Testing::ReadBytes(log).contains("started on")) {
            return false;
        }
    }
    return true;
}

// The program on a grown copy, started with the stall probe loaded.
struct TLargeRun
{
    TLargeCopy copy;
    int modules = 0;
    std::unique_ptr<TStallRecord> stalls;
    // Those of the idle bare application that runs beside the program, started well before it.
    std::unique_ptr<TStallRecord> idleStalls;
    pid_t idle = -1;

    TLargeRun() = default;
    TLargeRun(const TLargeRun &) = delete;
    TLargeRun &operator=(const TLargeRun &) = delete;
    ~TLargeRun()
    {
        if (idle > 0) {
            kill(idle, SIGKILL);
            waitpid(idle, nullptr, 0);
        }
    }

    // The copy with state's modules and projects; false once the benchmark is skipped.
    bool Prepare(benchmark::State &state)
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        modules = int(state.range(0));
        if (QString error = copy.Error();
            !error.isEmpty() || !(error = copy.Grow(modules, int(state.range(1)))).isEmpty()) {
            state.SkipWithError(qPrintable(error));
            return false;
        }
        stalls = std::make_unique<TStallRecord>(copy.Path("stall.probe"));
        idleStalls = std::make_unique<TStallRecord>(copy.Path("idle.probe"));
        if (stalls->figures == nullptr || idleStalls->figures == nullptr) {
            state.SkipWithError("cannot share the stall record");
            return false;
        }
        idle = Tarn::Testing::Spawn({CORVANE_BARE_QT_APP, "--stay"}, idleStalls->Environment());
        // Its start is over once its probe's timer ticks.
        QElapsedTimer waited;
        waited.start();
        while (idle > 0 && idleStalls->figures->LongestNs == 0 && waited.elapsed() < 30000) {
            QThread::msleep(10);
        }
        if (idleStalls->figures->LongestNs == 0) {
            state.SkipWithError("the idle application did not run");
            return false;
        }
        return true;
    }

    // The API path of a request, with this run's token.
    QByteArray ApiPath(const QByteArray &request) const
    {
        const QByteArray url = Tarn::Testing::ReadBytes(copy.Path("data/cvn.conf")).trimmed();
        return url.mid(url.indexOf('/', url.indexOf("//") + 2)) + '/' + request;
    }

    // Starts the program and waits until every generated module has started, asking the main thread
    // (convert) again and again meanwhile; the start's figures go into state's counters. The program's
    // pid, -1 once the benchmark is skipped (the program is then gone).
    pid_t StartAll(benchmark::State &state)
    {
        QElapsedTimer clock;
        clock.start();
        stalls->figures->Finished = false;
        const pid_t pid = Tarn::Testing::Spawn({copy.Path("bin/corvane")}, stalls->Environment());
        const auto fail = [&](const char *error) {
            state.SkipWithError(error);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return pid_t(-1);
        };
        qint64 threads = 0;
        while (!Get(copy.ip, copy.port, "/").contains("<title>Corvane</title>")) {
            if (clock.elapsed() > 60000 || waitpid(pid, nullptr, WNOHANG) == pid) {
                return fail("the program did not start");
            }
            threads = std::max(threads, StatusFigure(pid, "Threads"));
            QThread::usleep(500);
        }
        const double started = double(clock.nsecsElapsed()) / 1e6;
        stalls->Restart();
        idleStalls->Restart();
        const QByteArray convert = ApiPath("convert/example.test");
        std::atomic<bool> probing = true;
        qint64 longestAnswerNs = 0;
        std::thread prober([&] {
            while (probing) {
                QElapsedTimer answer;
                answer.start();
                Get(copy.ip, copy.port, convert);
                longestAnswerNs = std::max(longestAnswerNs, answer.nsecsElapsed());
                QThread::msleep(10);
            }
        });
        const QString root = copy.dir.path();
        while (!AllStarted(root, modules) && clock.elapsed() < 600000 &&
               waitpid(pid, nullptr, WNOHANG) == 0) {
            threads = std::max(threads, StatusFigure(pid, "Threads"));
            QThread::msleep(50);
        }
        probing = false;
        prober.join();
        if (!AllStarted(root, modules)) {
            return fail("the modules did not all start");
        }
        state.SetIterationTime(started / 1e3);
        state.counters["all_started_ms"] = double(clock.nsecsElapsed()) / 1e6;
        state.counters["longest_stall_ms"] = double(stalls->figures->LongestNs) / 1e6;
        state.counters["longest_own_stall_ms"] = double(stalls->figures->LongestOwnNs) / 1e6;
        stalls->figures->Finished = true;
        state.counters["idle_app_stall_ms"] = double(idleStalls->figures->LongestNs) / 1e6;
        state.counters["idle_app_own_stall_ms"] = double(idleStalls->figures->LongestOwnNs) / 1e6;
        state.counters["longest_answer_ms"] = double(longestAnswerNs) / 1e6;
        state.counters["peak_threads"] = double(threads);
        return pid;
    }

    // Waits until the program's module table shows no module starting, stopping or initialising; false
    // after 10 minutes.
    bool Settle(pid_t pid) const
    {
        const QByteArray table = ApiPath("modules");
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const QByteArray reply = Get(copy.ip, copy.port, table);
            if (reply.startsWith("HTTP/1.1 200") && !reply.contains("starting") &&
                !reply.contains("stopping") && !reply.contains("initializing")) {
                return true;
            }
            if (clock.elapsed() > 600000 || waitpid(pid, nullptr, WNOHANG) == pid) {
                return false;
            }
            QThread::msleep(500);
        }
    }
};

// The program's share of one CPU over the next seconds, in percent.
double CpuPercent(pid_t pid, int seconds)
{
    const qint64 ticks = CpuTicks(pid);
    QElapsedTimer window;
    window.start();
    QThread::sleep(seconds);
    return 100.0 * double(CpuTicks(pid) - ticks) / double(sysconf(_SC_CLK_TCK)) /
           (double(window.elapsed()) / 1e3);
}

// Each iteration starts the program until every module has started, has measure take its figures
// (false once it skipped the benchmark) and kills the program.
template <typename Measure> void RunLarge(benchmark::State &state, Measure measure)
{
    TLargeRun run;
    if (!run.Prepare(state)) {
        return;
    }
    for (auto _ : state) {
        const pid_t pid = run.StartAll(state);
        if (pid < 0) {
            return;
        }
        const bool measured = measure(run, pid);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (!measured) {
            return;
        }
    }
}

void BM_LargeInstallation(benchmark::State &state)
{
    RunLarge(state, [&](TLargeRun &, pid_t pid) {
        state.counters["after_cpu_percent"] = CpuPercent(pid, Tarn::Bench::Rounds(10));
        state.counters["peak_rss_mib"] = double(StatusFigure(pid, "VmHWM")) / 1024.0;
        state.counters["rss_mib"] = double(StatusFigure(pid, "VmRSS")) / 1024.0;
        return true;
    });
}

// The same installation once its queue has settled: the CPU share of a minute in which nothing is asked
// of the program, while the finished entries of the starts are still kept, and the RSS then; and the
// share of a minute once those entries are gone.
constexpr qint64 FinishedEntriesGoneMs = 155000;

void BM_IdleLargeInstallation(benchmark::State &state)
{
    RunLarge(state, [&](TLargeRun &run, pid_t pid) {
        if (!run.Settle(pid)) {
            state.SkipWithError("the queue did not settle");
            return false;
        }
        QElapsedTimer settled;
        settled.start();
        state.counters["idle_cpu_percent"] = CpuPercent(pid, Tarn::Bench::Rounds(60));
        state.counters["settled_rss_mib"] = double(StatusFigure(pid, "VmRSS")) / 1024.0;
        // Finished entries go 150 s after they were queued; the last ones were queued before the
        // queue settled.
        if (!Tarn::Bench::Once()) {
            QThread::msleep(std::max<qint64>(0, FinishedEntriesGoneMs - settled.elapsed()));
            state.counters["idle_cpu_percent_entries_gone"] = CpuPercent(pid, 60);
        }
        return true;
    });
}

void BM_OnToFirstPhpPage(benchmark::State &state)
{
    TDemoCopy copy;
    const pid_t program = StartProgram(state, copy);
    if (program < 0) {
        return;
    }
    double replies = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const QString nginx = SwitchOnTheStack(copy);
        replies += double(clock.nsecsElapsed()) / 1e6;
        if (!WaitUntil([&] { return ServesThePage(nginx); })) {
            state.SkipWithError("the page was never served");
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        Get(copy.ip, copy.port, copy.Command("off", "nginx"));
        Get(copy.ip, copy.port, copy.Command("off", "php"));
        WaitUntil([&] { return Get(nginx, HttpPort, "/").isEmpty(); });
    }
    state.counters["on_replies_ms"] = benchmark::Counter(replies, benchmark::Counter::kAvgIterations);
    Stop(program);
}

void BM_ByHandToFirstPhpPage(benchmark::State &state)
{
    // One run of the program generates the files that the servers are then started on.
    TDemoCopy copy;
    const pid_t program = StartProgram(state, copy);
    if (program < 0) {
        return;
    }
    const QString nginx = SwitchOnTheStack(copy);
    const bool served = WaitUntil([&] { return ServesThePage(nginx); });
    Stop(program);
    if (!served) {
        state.SkipWithError("the page was never served");
        return;
    }
    const QString php = copy.Path("config/php/default/");
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const pid_t fpm =
            Spawn({"/usr/sbin/php-fpm8.2", "-F", "-y", php + "php-fpm.conf", "-c", php + "php.ini"});
        const pid_t server = Spawn({"/usr/sbin/nginx", "-p", copy.Path("modules/nginx"), "-c",
                                    copy.Path("config/nginx/default/nginx.conf")});
        const bool page = WaitUntil([&] { return ServesThePage(nginx); });
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        Stop(server);
        Stop(fpm);
        if (!page) {
            state.SkipWithError("the page was never served");
            break;
        }
    }
}

} // namespace

BENCHMARK(BM_OnToFirstPhpPage)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Tarn::Bench::Rounds(5))
    ->Repetitions(Tarn::Bench::Rounds(3))
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ByHandToFirstPhpPage)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Tarn::Bench::Rounds(5))
    ->Repetitions(Tarn::Bench::Rounds(3))
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BareQtApp)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Tarn::Bench::Rounds(10))
    ->Repetitions(Tarn::Bench::Rounds(3))
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StartToStarted)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Tarn::Bench::Rounds(10))
    ->Repetitions(Tarn::Bench::Rounds(3))
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LargeInstallation)
    ->Args({200, 500})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// One round of the test run measures the smallest only.
[[maybe_unused]] const auto *const IdleSizes = [] {
    auto *sizes = benchmark::RegisterBenchmark("BM_IdleLargeInstallation", BM_IdleLargeInstallation)
                      ->Args({200, 250})
                      ->UseManualTime()
                      ->Unit(benchmark::kMillisecond)
                      ->Iterations(1);
    return Tarn::Bench::Once() ? sizes : sizes->Args({200, 500})->Args({200, 1000})->Args({1000, 2000});
}();
