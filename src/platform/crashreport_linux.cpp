/*
 * Turns a fatal signal or a call of std::terminate into one report appended to a file. Both
 * handlers lead to Report, which runs the hook, builds the text in a static buffer, writes it and
 * starts the program set to follow, in that order. InstallCrashReporter must have filled the
 * globals before a handler can run; from then on the handlers only read them, gReporting aside.
 * The stack is worked out by a forked child first, and comes from the C library's own list when
 * the child fails or takes too long.
 */
#include "platform/crashreport.h"
#include "platform/crashstack.h"

#include <QFile>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Tarn::Platform {

namespace {

// Everything the handlers touch is prepared beforehand or static: they run in a process whose heap
// may be broken.
constexpr std::size_t ReportCapacity = 64 * 1024;
constexpr int FrameCapacity = 64;
constexpr int StackWaitMs = 5000;
constexpr int StackPollMs = 10;
constexpr std::array<int, 5> FatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

QByteArray gPath;
QByteArray gVersion;
std::vector<QByteArray> gAfterArguments;
// Points into the buffers of gAfterArguments, so the two must be filled together and then left
// alone.
std::vector<char *> gAfterArgv;
void (*gBeforeReport)() noexcept = nullptr;
// Set by the first report and not cleared again, so the process writes one at most.
std::atomic<bool> gReporting{false};

// Holds the old reports that ReadTail keeps. AppendCrashReport works in it too, so two calls must
// not overlap.
char gFile[CrashReportLimit + 1];
char gReport[ReportCapacity];
// Also the stack of the child that resolves the frames: reading debug information goes deep.
char gAltStack[4 * 1024 * 1024];

// Writes into a fixed buffer without allocating. What does not fit is dropped silently and no
// terminator is added; fSize stays within fCapacity, so the room left cannot wrap below zero.
class Text
{
public:
    Text(char *buffer, std::size_t capacity) : fData(buffer), fCapacity(capacity) {}

    void Add(const char *text, std::size_t size)
    {
        const std::size_t room = fCapacity - fSize;
        const std::size_t n = size < room ? size : room;
        std::memcpy(fData + fSize, text, n);
        fSize += n;
    }
    void Add(const char *text) { Add(text, std::strlen(text)); }
    void AddNumber(unsigned long long value, int width = 1)
    {
        // The digits come out lowest first and are added from the back: 7 with width 2 is stored
        // as 7, 0 and comes out as 07. A 64-bit value has 20 digits at most, and width must not
        // exceed the array's 24.
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0 || n < width);
        while (n > 0) {
            Add(&digits[--n], 1);
        }
    }
    char *End() { return fData + fSize; }
    std::size_t Room() const { return fCapacity - fSize; }
    void Grow(std::size_t n) { fSize += n < Room() ? n : Room(); }
    std::size_t Size() const { return fSize; }

private:
    char *fData;
    std::size_t fCapacity;
    std::size_t fSize = 0;
};

// UTC without the C library's time zone machinery: days since 1970 to the civil date.
void AddTime(Text &text)
{
    const long long now = static_cast<long long>(time(nullptr));
    // Days are counted from 1 March of year 0, so that a leap day falls at the end of its year,
    // and split into eras of 400 years, which have 146097 days. For 1 January 1970, z is 719468,
    // era 4, doe 135080, yoe 369 and doy 306; mp 10 then gives day 1 and month 1.
    long long z = now / 86400 + 719468;
    const long long secs = now % 86400;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    text.AddNumber((unsigned long long)year, 4);
    text.Add("-");
    text.AddNumber((unsigned long long)month, 2);
    text.Add("-");
    text.AddNumber((unsigned long long)day, 2);
    text.Add(" ");
    text.AddNumber((unsigned long long)(secs / 3600), 2);
    text.Add(":");
    text.AddNumber((unsigned long long)(secs / 60 % 60), 2);
    text.Add(":");
    text.AddNumber((unsigned long long)(secs % 60), 2);
    text.Add(" UTC");
}

// Copies what fd holds from its start into text.
void AddFile(Text &text, int fd)
{
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; text.Room() > 0 && (n = read(fd, text.End(), text.Room())) > 0;) {
        text.Grow(std::size_t(n));
    }
}

// The readable stack, worked out by a child: the crashed process's heap may be broken or its lock
// held by another thread, so the child may hang or crash, and is given StackWaitMs.
bool AddReadableStack(Text &text, void *const *frames, int count)
{
    const int fd = memfd_create("crash-stack", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // _Fork runs no fork handlers, which could wait for a lock that another thread held at the
    // crash.
    const pid_t pid = _Fork();
    if (pid == 0) {
        _exit(WriteReadableStack(frames, count, fd) ? 0 : 1);
    }
    int status = -1;
    for (int waited = 0; pid > 0 && waited < StackWaitMs; waited += StackPollMs) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) {
            break;
        }
        // -1 marks a child that has not ended, whatever an unfinished wait left in status.
        status = -1;
        const timespec pause{0, StackPollMs * 1000L * 1000L};
        nanosleep(&pause, nullptr);
    }
    if (pid > 0 && status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // A failed fork, a child that was killed or crashed, and a non-zero exit all count as
    // unresolved; the lines it may have written are then left out, so they do not mix with the raw
    // list.
    const bool resolved = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (resolved) {
        AddFile(text, fd);
    }
    close(fd);
    return resolved;
}

// The frames as the C library names them (object, symbol or offset), through a memory file that
// backtrace_symbols_fd writes, and the build ids of their objects.
void AddRawStack(Text &text, void *const *frames, int count)
{
    const int fd = memfd_create("crash-stack", MFD_CLOEXEC);
    if (fd < 0) {
        text.Add("(the stack could not be written)\n");
        return;
    }
    backtrace_symbols_fd(frames, count, fd);
    AddFile(text, fd);
    close(fd);
    text.Add("Objects:\n");
    text.Grow(WriteFrameObjects(frames, count, text.End(), text.Room()));
}

void AddStack(Text &text)
{
    void *frames[FrameCapacity];
    const int count = backtrace(frames, FrameCapacity);
    if (!AddReadableStack(text, frames, count)) {
        AddRawStack(text, frames, count);
    }
}

std::size_t BuildReport(const char *reason)
{
    Text text(gReport, sizeof gReport);
    text.Add(CrashReportHead);
    text.Add("Time: ");
    AddTime(text);
    text.Add("\nVersion: ");
    text.Add(gVersion.constData(), std::size_t(gVersion.size()));
    text.Add("\nReason: ");
    text.Add(reason);
    text.Add("\nStack:\n");
    AddStack(text);
    text.Add("\n");
    return text.Size();
}

void RunAfterReport()
{
    if (gAfterArgv.empty()) {
        return;
    }
    const pid_t pid = _Fork();
    if (pid == 0) {
        execv(gAfterArgv[0], gAfterArgv.data());
        _exit(127);
    }
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void Report(const char *reason)
{
    // A crash in another thread, in the report's own code or in the forked child, which inherits
    // the flag, ends up here and adds no second report.
    if (gReporting.exchange(true)) {
        return;
    }
    if (gBeforeReport != nullptr) {
        gBeforeReport();
    }
    const std::size_t size = BuildReport(reason);
    AppendCrashReport(gPath.constData(), gReport, size, CrashReportLimit);
    RunAfterReport();
}

const char *SignalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "?";
    }
}

void OnFatalSignal(int signalNumber)
{
    char reason[64];
    Text text(reason, sizeof reason - 1);
    text.Add("signal ");
    text.AddNumber((unsigned long long)signalNumber);
    text.Add(" (");
    text.Add(SignalName(signalNumber));
    text.Add(")");
    reason[text.Size()] = '\0';
    Report(reason);
    // The action is the default again; the signal, blocked while this runs, ends the program after it.
    raise(signalNumber);
}

[[noreturn]] void OnTerminate()
{
    std::string reason = "uncaught exception: ";
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &error) {
            reason += error.what();
        } catch (...) {
            reason += "not a standard exception";
        }
    } else {
        reason = "terminate without an exception";
    }
    Report(reason.c_str());
    // abort raises SIGABRT, which with the default action ends the process without passing through
    // OnFatalSignal.
    signal(SIGABRT, SIG_DFL);
    abort();
}

// Where the first whole report of the text begins; size when there is none.
std::size_t FirstHead(const char *text, std::size_t size)
{
    const std::size_t head = sizeof CrashReportHead - 1;
    for (std::size_t i = 0; i + head <= size; ++i) {
        if ((i == 0 || text[i - 1] == '\n') && std::memcmp(text + i, CrashReportHead, head) == 0) {
            return i;
        }
    }
    return size;
}

// The last keep bytes of the file at path into gFile; cut tells whether anything before them was left.
std::size_t ReadTail(const char *path, std::size_t keep, bool &cut)
{
    cut = false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    struct stat info
    {
    };
    std::size_t size = 0;
    if (fstat(fd, &info) == 0) {
        const off_t total = info.st_size;
        // A file of 1000 bytes with keep 300 is read from byte 700 and counts as cut; one of 200
        // bytes is read whole.
        const off_t from = total > off_t(keep) ? total - off_t(keep) : 0;
        cut = from > 0;
        if (lseek(fd, from, SEEK_SET) == from) {
            for (ssize_t n; size < keep && (n = read(fd, gFile + size, keep - size)) != 0;) {
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n < 0) {
                    break;
                }
                size += std::size_t(n);
            }
        }
    }
    close(fd);
    return size;
}

} // namespace

bool WriteAll(int fd, const char *data, std::size_t size) noexcept
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool AppendCrashReport(const char *path, const char *report, std::size_t size, std::size_t limit)
{
    // gFile holds no more than CrashReportLimit, and limit - size below must not wrap, hence both
    // caps.
    limit = limit < CrashReportLimit ? limit : CrashReportLimit;
    size = size < limit ? size : limit;
    bool cut = false;
    const std::size_t kept = ReadTail(path, limit - size, cut);
    // The tail of a cut file mostly begins inside a report, so what precedes its first head is
    // skipped; without a head, start equals kept and no old report stays.
    const std::size_t start = cut ? FirstHead(gFile, kept) : 0;

    char temporary[PATH_MAX];
    Text name(temporary, sizeof temporary - 1);
    // The temporary lies beside the report file, since rename works only within one file system.
    name.Add(path);
    name.Add(".tmp");
    temporary[name.Size()] = '\0';
    const int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    // fsync comes before the rename, so the path does not come to name a file whose data has not
    // reached the disk. Until the rename the old reports are untouched.
    const bool written =
        WriteAll(fd, gFile + start, kept - start) && WriteAll(fd, report, size) && fsync(fd) == 0;
    close(fd);
    if (!written || rename(temporary, path) != 0) {
        unlink(temporary);
        return false;
    }
    return true;
}

void InstallCrashReporter(const CrashReporterSetup &setup)
{
    gPath = QFile::encodeName(setup.ReportFile);
    gVersion = setup.Version.toUtf8();
    gBeforeReport = setup.BeforeReport;
    gAfterArguments.clear();
    gAfterArgv.clear();
    if (!setup.AfterReport.isEmpty()) {
        for (const QString &argument : setup.AfterReport) {
            gAfterArguments.push_back(QFile::encodeName(argument));
        }
        gAfterArguments.push_back(gPath);
        // data() gives the last argument, which shares its bytes with gPath, a copy of its own now
        // rather than in a handler.
        for (QByteArray &argument : gAfterArguments) {
            gAfterArgv.push_back(argument.data());
        }
        gAfterArgv.push_back(nullptr);
    }
    // The first backtrace loads the unwinder, which allocates: done here, not in a handler.
    void *frame = nullptr;
    backtrace(&frame, 1);

    stack_t stack{};
    stack.ss_sp = gAltStack;
    stack.ss_size = sizeof gAltStack;
    sigaltstack(&stack, nullptr); // a stack overflow still gets its report

    struct sigaction action
    {
    };
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND puts the default action back on entry, which is what lets the raise in
    // OnFatalSignal end the program; SA_ONSTACK selects the alternate stack, which sigaltstack
    // sets for the calling thread alone.
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (const int signalNumber : FatalSignals) {
        sigaction(signalNumber, &action, nullptr);
    }
    std::set_terminate(OnTerminate);
}

} // namespace Tarn::Platform
