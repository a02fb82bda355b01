/*
 * Runs programs through posix_spawnp with an explicit environment and an optional working folder.
 * Spawn leaves the child to its caller, who must wait for it, while RunToEnd waits itself and
 * turns the end into an exit code. A pid of -1 stands for a failed start throughout.
 */
#include "spawnchild.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

namespace Tarn::Testing {

pid_t Spawn(const QStringList &arguments, const QStringList &environment, const QString &folder)
{
    if (arguments.isEmpty()) {
        return -1;
    }
    // Owns the encoded texts that argv and envp point into, so it must live until posix_spawnp
    // returns.
    std::vector<QByteArray> bytes;
    for (const QString &text : arguments + environment) {
        bytes.push_back(text.toLocal8Bit());
    }
    std::vector<char *> argv;
    std::vector<char *> envp;
    for (qsizetype i = 0; i < qsizetype(bytes.size()); ++i) {
        (i < arguments.size() ? argv : envp).push_back(bytes[size_t(i)].data());
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray where = folder.toLocal8Bit();
    pid_t pid = -1;
    const bool started =
        (folder.isEmpty() || posix_spawn_file_actions_addchdir_np(&actions, where.constData()) == 0) &&
        posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started ? pid : -1;
}

void SignalChild(pid_t pid, int signal)
{
    if (pid > 0) {
        ::kill(pid, signal);
    }
}

int RunToEnd(const QStringList &arguments, const QStringList &environment, const QString &folder)
{
    const pid_t pid = Spawn(arguments, environment, folder);
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    // A handled signal can interrupt the wait while the child still runs; EINTR therefore waits
    // again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace Tarn::Testing
