// corvane-keeper: the parent of one module's processes. It is a child subreaper, so whatever the module
// leaves behind (a daemon that double-forked, cleared its environment or left its session) comes back
// to it instead of to the program. When the module's process ends, or when the keeper is asked to end
// (SIGTERM, SIGHUP), it kills every process below it and ends once it has none left, with the module
// process's exit code (128 plus the signal for a killed one). Its own end therefore means that all of
// the module's processes are gone.
//
// The program starts it with the module's environment and working folder and a socket on descriptor 3,
// over which it sends the program's path and its arguments, each ended by a NUL byte, and then shuts
// its side down. The keeper answers with 4 bytes: 0 once the program runs, else the errno of its start.
// The command line of the keeper itself names nothing of the module.

#include "platform/libcsignals.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

extern char **environ;

namespace {

constexpr int RequestFd = 3;
constexpr size_t RequestLimit = 4 * 1024 * 1024;
// While processes are left, /proc is looked at again at least this often for new ones.
constexpr long RescanNs = 100L * 1000 * 1000;

struct ProcEntry
{
    pid_t parent = 0;
    unsigned long long start = 0;
};

bool ReadAll(int fd, std::string &text)
{
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.append(buffer.data(), size_t(got));
        if (text.size() > RequestLimit) {
            return false;
        }
    }
}

void Answer(int error)
{
    const std::int32_t value = error;
    [[maybe_unused]] const ssize_t written = write(RequestFd, &value, sizeof value);
    close(RequestFd);
}

// The parent and start time in /proc/<pid>/stat; false when the process is gone.
bool ReadStat(pid_t pid, ProcEntry &entry)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::array<char, 1024> buffer{};
    const ssize_t got = read(fd, buffer.data(), buffer.size() - 1);
    close(fd);
    if (got <= 0) {
        return false;
    }
    const char *close = strrchr(buffer.data(), ')');
    if (close == nullptr) {
        return false;
    }
    // After the name: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    // cutime cstime priority nice threads itrealvalue starttime.
    char state = 0;
    int parent = 0;
    unsigned long long start = 0;
    if (sscanf(close + 2, "%c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
               &state, &parent, &start) != 3) {
        return false;
    }
    entry = {pid_t(parent), start};
    return true;
}

std::unordered_map<pid_t, ProcEntry> Snapshot()
{
    std::unordered_map<pid_t, ProcEntry> entries;
    DIR *proc = opendir("/proc");
    if (proc == nullptr) {
        return entries;
    }
    while (const dirent *item = readdir(proc)) {
        char *end = nullptr;
        const long pid = strtol(item->d_name, &end, 10);
        ProcEntry entry;
        if (*end == '\0' && pid > 0 && ReadStat(pid_t(pid), entry)) {
            entries[pid_t(pid)] = entry;
        }
    }
    closedir(proc);
    return entries;
}

// SIGKILL through a pidfd, only while the pid still names the process that was seen.
void Kill(pid_t pid, const ProcEntry &seen)
{
    const int pidFd = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidFd < 0) {
        return;
    }
    ProcEntry now;
    if (ReadStat(pid, now) && now.start == seen.start) {
        syscall(SYS_pidfd_send_signal, pidFd, SIGKILL, nullptr, 0);
    }
    close(pidFd);
}

// Every process below the keeper, its children first.
void KillDescendants()
{
    const std::unordered_map<pid_t, ProcEntry> entries = Snapshot();
    std::unordered_map<pid_t, std::vector<pid_t>> children;
    for (const auto &[pid, entry] : entries) {
        children[entry.parent].push_back(pid);
    }
    std::vector<pid_t> pending{getpid()};
    while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        for (const pid_t child : children[parent]) {
            Kill(child, entries.at(child));
            pending.push_back(child);
        }
    }
}

// Collects the ended children; the module process's status goes to status. False once there are none.
bool ReapEnded(pid_t module, int &status, bool &moduleEnded)
{
    for (;;) {
        int childStatus = 0;
        const pid_t pid = waitpid(-1, &childStatus, WNOHANG);
        if (pid < 0) {
            return errno != ECHILD;
        }
        if (pid == 0) {
            return true;
        }
        if (pid == module) {
            status = childStatus;
            moduleEnded = true;
        }
    }
}

// Kills and collects until nothing is left below the keeper. Orphans of the processes it kills come
// back to it, so none is missed while it has children.
void EndAll(const sigset_t &events, pid_t module, int &status, bool &moduleEnded)
{
    const timespec rescan{0, RescanNs};
    for (;;) {
        KillDescendants();
        if (!ReapEnded(module, status, moduleEnded)) {
            return;
        }
        sigtimedwait(&events, nullptr, &rescan);
    }
}

// Written by the module's process, which shares the keeper's memory until its exec: why that failed.
int startError = 0;

[[noreturn]] void RunModule(const std::string &program, std::vector<char *> &arguments)
{
    // A session and group of its own, as if the program had started it: a server that calls setsid()
    // itself stays where Ctrl+C reaches it.
    setsid();
    sigset_t none;
    sigemptyset(&none);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        signal(signalNumber, SIG_DFL);
    }
    // signal() refuses these; ignored in the keeper, they would stay ignored in the module.
    Tarn::Platform::ResetLibcSignals();
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(program.c_str(), arguments.data(), environ);
    startError = errno;
    _exit(127);
}

// Starts the module's process; 0 or the errno of its start. The keeper goes on once the process has
// executed the program or failed to: no copy of the keeper's memory, no pipe to learn the outcome.
int Start(const std::string &program, std::vector<char *> &arguments, pid_t &module)
{
    // The request's socket stays the keeper's.
    if (fcntl(RequestFd, F_SETFD, FD_CLOEXEC) != 0) {
        return errno;
    }
    startError = 0;
    module = vfork();
    if (module < 0) {
        return errno;
    }
    if (module == 0) {
        RunModule(program, arguments);
    }
    if (startError != 0) {
        waitpid(module, nullptr, 0);
    }
    return startError;
}

int ExitCodeOf(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

} // namespace

int main()
{
    std::string request;
    if (!ReadAll(RequestFd, request) || request.empty() || request.back() != '\0') {
        Answer(EINVAL);
        return 127;
    }
    std::vector<std::string> words;
    for (size_t begin = 0; begin < request.size();) {
        const size_t end = request.find('\0', begin);
        words.emplace_back(request, begin, end - begin);
        begin = end + 1;
    }
    if (words.size() < 2) {
        Answer(EINVAL);
        return 127;
    }
    std::vector<char *> arguments;
    for (size_t i = 1; i < words.size(); ++i) {
        arguments.push_back(words[i].data());
    }
    arguments.push_back(nullptr);

    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        Answer(errno);
        return 127;
    }
    // Ctrl+C comes to the keeper's group and is passed on to the module's.
    signal(SIGQUIT, SIG_IGN);
    sigset_t events;
    sigemptyset(&events);
    sigaddset(&events, SIGINT);
    sigaddset(&events, SIGCHLD);
    sigaddset(&events, SIGTERM);
    sigaddset(&events, SIGHUP);
    sigprocmask(SIG_BLOCK, &events, nullptr);

    pid_t module = -1;
    if (const int error = Start(words[0], arguments, module); error != 0) {
        Answer(error);
        return 127;
    }
    Answer(0);
    // The module's folder is not held by the keeper.
    [[maybe_unused]] const int changed = chdir("/");

    int status = 0;
    bool moduleEnded = false;
    for (;;) {
        siginfo_t info{};
        const int event = sigwaitinfo(&events, &info);
        if (event == SIGTERM || event == SIGHUP) {
            break;
        }
        if (event == SIGINT) {
            kill(-module, SIGINT);
            continue;
        }
        ReapEnded(module, status, moduleEnded);
        if (moduleEnded) {
            break;
        }
    }
    EndAll(events, module, status, moduleEnded);
    return ExitCodeOf(status);
}
