// The whole start of the program on a copy of the demo installation and on a grown one: from the process
// start to the moment it serves its panel, which it does only once start-up has decided Started, paired
// with the start of a bare Qt application. Each round then ends the program as a user does, untimed, so
// that the next start finds nothing left over.
// And the demo's web stack: from the "on" requests for php and nginx, off for 4 s, to the first 200 of
// the PHP page, against starting php-fpm and nginx by hand on the files the program generated; the
// difference is the program's own share.

#include "benchonce.h"
#include "files.h"
#include "programcopy.h"
#include "spawnchild.h"
#include "stallfigures.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace Tarn::Bench;

constexpr quint16 HttpPort = 8080;
constexpr quint16 PhpPort = 9000;

bool ServesThePage(const QString &address)
{
    return Tarn::Testing::RawGet(address, HttpPort, "/", "demo.test").startsWith("HTTP/1.1 200");
}

// The program started on a fresh copy, serving its panel; -1 once the benchmark is skipped.
pid_t StartProgram(benchmark::State &state, TDemoCopy &copy)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (const QString error = copy.Error(); !error.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return -1;
    }
    const pid_t pid = copy.Start().pid;
    if (pid < 0) {
        state.SkipWithError("the program did not start");
    }
    return pid;
}

// Switches php on, then nginx, as "cvn on" does: each request is answered once its module started.
void SwitchOnTheStack(const TDemoCopy &copy)
{
    Tarn::Testing::RawGet(copy.ip, copy.port, copy.Command("on", "php"));
    Tarn::Testing::RawGet(copy.ip, copy.port, copy.Command("on", "nginx"));
}

void Stop(pid_t pid)
{
    Tarn::Testing::SignalChild(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// The yardstick of the start: a bare Qt widgets application, from its start to its exit after one turn
// of its event loop, on the same platform. -1 when it failed.
double BareQtAppMs()
{
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = Spawn({CORVANE_BARE_QT_APP});
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || status != 0) {
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

// From the start of the program on the copy to the moment it serves its panel; -1 when it did not start.
// It is then ended as a user ends it, untimed, so that the next start finds nothing left over.
double StartedMs(const TDemoCopy &copy)
{
    const TDemoCopy::TStart start = copy.Start();
    if (start.pid > 0) {
        Stop(start.pid);
    }
    return start.ms;
}

// Paired rounds: the bare application's start and exit, then the program's start to Started, on the
// demo installation and on one grown by modules and projects (the test run's one round: the demo only).
// A first start of each, untimed, finds the files the later ones find.
void BM_StartToStarted(benchmark::State &state)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TDemoCopy copy;
    if (QString error = copy.Error();
        !error.isEmpty() || !(error = copy.Grow(int(state.range(0)), int(state.range(1)))).isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    if (BareQtAppMs() < 0 || StartedMs(copy) < 0) {
        state.SkipWithError("the first starts failed");
        return;
    }
    std::vector<double> program, bare, ratio, load;
    for (auto _ : state) {
        for (int round = 0; round < Tarn::Bench::Rounds(5); ++round) {
            const double bareMs = BareQtAppMs();
            const double programMs = StartedMs(copy);
            if (bareMs < 0 || programMs < 0) {
                state.SkipWithError(bareMs < 0 ? "the bare application did not run"
                                               : "the program did not start");
                return;
            }
            bare.push_back(bareMs);
            program.push_back(programMs);
            ratio.push_back(programMs / bareMs);
            load.push_back(LoadAverage());
        }
        state.SetIterationTime(Median(program) / 1e3);
    }
    state.counters["started_ms"] = Median(program);
    state.counters["bare_qt_app_ms"] = Median(bare);
    state.counters["ratio"] = Median(ratio);
    state.counters["load"] = Median(load);
}

// The same start on a generated large installation: 200 copies of the demo module, as web servers,
// besides its own and 500 projects of one domain with an alias each. Besides the time to Started it
// reports the time until every generated module has written its start line, the longest stall of the
// program's main thread meanwhile (the stall probe's timer; also without the time the thread waited for a
// CPU, which the modules' own starts keep busy on a small machine), the same figures of an idle bare Qt
// application that runs beside it (what the machine alone costs a main thread: a virtual machine's own
// pauses show there too), the longest answer of the API's verbs that wait for no module (convert, the
// tables, a module's status) asked in turn again and again while the modules start, how many were
// answered (each finished entry and its text stay in the queue for a while, so more answers hold more
// memory), the peak thread count, the peak RSS and the CPU share of the ten seconds after that. The stall
// probe's record, shared with the program it is loaded into.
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
        const QString log = QStringLiteral("%1/logs/%2/heartbeat.log").arg(root, TDemoCopy::GrownModule(m));
        if (!Tarn::Testing::ReadBytes(log).contains("started on")) {
            return false;
        }
    }
    return true;
}

// The program on a grown copy, started with the stall probe loaded.
struct TLargeRun
{
    TDemoCopy copy;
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
            Tarn::Testing::SignalChild(idle, SIGKILL);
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

    // Starts the program and waits until every generated module has started, asking the main thread
    // again and again meanwhile; the start's figures go into state's counters. The program's
    // pid, -1 once the benchmark is skipped (the program is then gone).
    pid_t StartAll(benchmark::State &state)
    {
        QElapsedTimer clock;
        clock.start();
        stalls->figures->Finished = false;
        qint64 threads = 0;
        const TDemoCopy::TStart start = copy.Start(60000, stalls->Environment(), [&threads](pid_t started) {
            threads = std::max(threads, StatusFigure(started, "Threads"));
        });
        if (start.pid < 0) {
            state.SkipWithError("the program did not start");
            return -1;
        }
        const pid_t pid = start.pid;
        const auto fail = [&](const char *error) {
            state.SkipWithError(error);
            Tarn::Testing::SignalChild(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return pid_t(-1);
        };
        const double started = start.ms;
        stalls->Restart();
        idleStalls->Restart();
        // The verbs that wait for no module, in turn.
        const QByteArray verbs[] = {"convert/example.test", "modules", "projects", "tasks",
                                    "status/mod-0000"};
        std::atomic<bool> probing = true;
        qint64 longestAnswerNs = 0;
        std::map<QByteArray, qint64> longestOfVerb;
        int over50ms = 0;
        int answers = 0;
        std::thread prober([&] {
            for (std::size_t n = 0; probing; ++n) {
                const QByteArray &verb = verbs[n % std::size(verbs)];
                const QByteArray path = copy.ApiPath(verb);
                QElapsedTimer answer;
                answer.start();
                Tarn::Testing::RawGet(copy.ip, copy.port, path);
                const qint64 took = answer.nsecsElapsed();
                longestAnswerNs = std::max(longestAnswerNs, took);
                longestOfVerb[verb] = std::max(longestOfVerb[verb], took);
                over50ms += took > 50000000 ? 1 : 0;
                ++answers;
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
        state.counters["answers_over_50ms"] = over50ms;
        state.counters["answers"] = answers;
        for (const auto &[verb, took] : longestOfVerb) {
            state.counters["longest_" + verb.split('/').first().toStdString() + "_ms"] = double(took) / 1e6;
        }
        state.counters["peak_threads"] = double(threads);
        return pid;
    }
};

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
        Tarn::Testing::SignalChild(pid, SIGKILL);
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

// Milliseconds since boot now, and when the process started (to the clock tick; -1 once it is gone).
double BootMs()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double StartedMs(qint64 pid)
{
    const QByteArray stat = Tarn::Testing::ReadBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return pid > 0 && fields.size() > 19 ? fields[19].toDouble() * 1e3 / double(sysconf(_SC_CLK_TCK)) : -1;
}

// The pid that a module's lock file names; 0 without one.
qint64 LockedPid(const QString &lockFile)
{
    for (const QByteArray &line : Tarn::Testing::ReadBytes(lockFile).split('\n')) {
        if (line.startsWith("pid=")) {
            return line.mid(4).toLongLong();
        }
    }
    return 0;
}

// Whether anything accepts a connection at the address.
bool Listens(const QString &ip, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const bool connected = fd >= 0 && inet_pton(AF_INET, ip.toLatin1().constData(), &address.sin_addr) == 1 &&
                           ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return connected;
}

// The demo's php and nginx on the copy. A round counts only when it begins with neither listening and
// its page comes from the servers the round started: one left over, or another run's, would answer in
// their place.
struct TStack
{
    QString nginx;
    QString php;

    explicit TStack(const TDemoCopy &copy)
        : nginx(copy.ModuleAddress("nginx")), php(copy.ModuleAddress("php"))
    {
    }
    bool Listening() const { return Listens(nginx, HttpPort) || Listens(php, PhpPort); }
    // Until neither listens; false after the wait's limit.
    bool WaitUntilGone() const
    {
        return WaitUntil([this] { return !Listening(); });
    }
    bool ServesThePage() const { return ::ServesThePage(nginx); }
};

// php and nginx off through the program, as "cvn off" does; false when they still listen.
bool SwitchOffTheStack(const TDemoCopy &copy, const TStack &stack)
{
    Tarn::Testing::RawGet(copy.ip, copy.port, copy.Command("off", "nginx"));
    Tarn::Testing::RawGet(copy.ip, copy.port, copy.Command("off", "php"));
    return stack.WaitUntilGone();
}

// Each round finds php and nginx off for 4 s, as a user's "on" finds them: long enough that a start
// does not wait for the previous stop to settle. Also how long each "on" answered after its module's
// process had started (its lock file, written before the answer, names it).
void BM_OnToFirstPhpPage(benchmark::State &state)
{
    TDemoCopy copy;
    const pid_t program = StartProgram(state, copy);
    if (program < 0) {
        return;
    }
    const auto switchOn = [&](const QString &module) {
        Tarn::Testing::RawGet(copy.ip, copy.port, copy.Command("on", module));
        const double answered = BootMs();
        const double started = StartedMs(LockedPid(copy.Path("temp/" + module + ".lock")));
        return started < 0 ? -1 : answered - started;
    };
    double replies = 0;
    double afterStart = 0;
    std::vector<double> load;
    for (auto _ : state) {
        QThread::sleep(4);
        // The program stored the addresses with its first start.
        const TStack stack(copy);
        if (stack.Listening()) {
            state.SkipWithError("a server listens on the stack's addresses before the round");
            break;
        }
        QElapsedTimer clock;
        clock.start();
        afterStart = std::max(afterStart, switchOn("php"));
        afterStart = std::max(afterStart, switchOn("nginx"));
        replies += double(clock.nsecsElapsed()) / 1e6;
        if (!WaitUntil([&] { return stack.ServesThePage(); })) {
            state.SkipWithError("the page was never served");
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        load.push_back(LoadAverage());
        if (!SwitchOffTheStack(copy, stack)) {
            state.SkipWithError("the stack did not stop");
            break;
        }
    }
    state.counters["on_replies_ms"] = benchmark::Counter(replies, benchmark::Counter::kAvgIterations);
    state.counters["longest_on_after_start_ms"] = afterStart;
    state.counters["load"] = load.empty() ? -1 : Median(load);
    Stop(program);
}

// Whether the child still runs: a server that found its address taken has ended.
bool Runs(pid_t pid)
{
    // Left unreaped, so that the pid stays the child's until Stop reaps it.
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

void BM_ByHandToFirstPhpPage(benchmark::State &state)
{
    // One run of the program generates the files that the servers are then started on.
    TDemoCopy copy;
    const pid_t program = StartProgram(state, copy);
    if (program < 0) {
        return;
    }
    SwitchOnTheStack(copy);
    const TStack stack(copy);
    const bool served = WaitUntil([&] { return stack.ServesThePage(); });
    const bool stopped = SwitchOffTheStack(copy, stack);
    Stop(program);
    if (!served || !stopped) {
        state.SkipWithError(served ? "the stack did not stop" : "the page was never served");
        return;
    }
    const QString php = copy.Path("config/php/default/");
    std::vector<double> load;
    for (auto _ : state) {
        if (stack.Listening()) {
            state.SkipWithError("a server listens on the stack's addresses before the round");
            break;
        }
        QElapsedTimer clock;
        clock.start();
        const pid_t fpm =
            Spawn({"/usr/sbin/php-fpm8.2", "-F", "-y", php + "php-fpm.conf", "-c", php + "php.ini"});
        const pid_t server = Spawn({"/usr/sbin/nginx", "-p", copy.Path("modules/nginx"), "-c",
                                    copy.Path("config/nginx/default/nginx.conf")});
        const bool page = WaitUntil([&] { return stack.ServesThePage(); });
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        load.push_back(LoadAverage());
        const bool own = fpm > 0 && server > 0 && Runs(fpm) && Runs(server);
        Stop(server);
        Stop(fpm);
        if (!page || !own) {
            state.SkipWithError(page ? "a server did not start" : "the page was never served");
            break;
        }
    }
    state.counters["load"] = load.empty() ? -1 : Median(load);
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
// Modules added to the demo's, and projects.
[[maybe_unused]] const auto *const StartSizes = [] {
    auto *sizes = benchmark::RegisterBenchmark("BM_StartToStarted", BM_StartToStarted)
                      ->Args({0, 0})
                      ->UseManualTime()
                      ->Unit(benchmark::kMillisecond)
                      ->Iterations(1);
    return Tarn::Bench::Once() ? sizes : sizes->Args({200, 500});
}();
BENCHMARK(BM_LargeInstallation)
    ->Args({200, 500})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
