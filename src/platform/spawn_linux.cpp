/*
 * Starts a child with posix_spawn, either the program itself or a keeper that starts it. Spawn
 * resolves the program, prepares file actions and attributes, builds the argument and environment
 * arrays, and records the new pid as an own child. With a keeper, one end of a socket pair becomes
 * the child's descriptor 3; Instruct sends the program and its arguments over it and waits for an
 * errno in return. Failures are passed up as errno values, and a result with an error has the pid
 * -1.
 */
#include "platform/libcsignals.h"
#include "platform/spawn.h"
#include "platform/subreaper.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace Tarn::Platform {

namespace {

constexpr int KeeperChannelFd = 3;

// PATH of an environment given as entries; the system's default search path when it has none.
QString SearchPath(const std::optional<QStringList> &environment)
{
    // A given environment without a PATH entry gets the system's default path, not the PATH of
    // this program.
    if (environment) {
        for (const QString &entry : *environment) {
            if (entry.startsWith(u"PATH=")) {
                return entry.mid(5);
            }
        }
    } else if (qEnvironmentVariableIsSet("PATH")) {
        return qEnvironmentVariable("PATH");
    }
    // Without a buffer confstr returns the size it needs, the final NUL included.
    const size_t size = confstr(_CS_PATH, nullptr, 0);
    QByteArray fallback(qsizetype(size), '\0');
    confstr(_CS_PATH, fallback.data(), size);
    return QString::fromLocal8Bit(fallback.constData());
}

// The path to execute for program, as execvp would find it; relative PATH elements count from folder,
// where the child starts. Sets error to ENOENT or EACCES when nothing executable was found.
QByteArray ResolveProgram(const QString &program, const QString &path, const QString &folder, int &error)
{
    // A path is not checked here and error stays as the caller set it, so it must be 0 on entry; a
    // missing file shows only when the program is started.
    if (program.contains(u'/')) {
        return QFile::encodeName(program);
    }
    error = ENOENT;
    for (const QString &directory : path.split(u':', Qt::SkipEmptyParts)) {
        const QString candidate = directory + u'/' + program;
        // The probe runs in this process, whose current folder is another one, while the child
        // changes to folder before it executes. With the element bin, the folder /srv/m and the
        // program tool, /srv/m/bin/tool is probed but bin/tool is returned.
        const QByteArray probe =
            QFile::encodeName(directory.startsWith(u'/') ? candidate : folder + u'/' + candidate);
        struct stat info
        {
        };
        if (stat(probe.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        if (access(probe.constData(), X_OK) == 0) {
            error = 0;
            return QFile::encodeName(candidate);
        }
        // Remembered while the search goes on, since a later directory may still hold an
        // executable file; EACCES is reported only when none does.
        error = EACCES;
    }
    return {};
}

class FileActions
{
public:
    FileActions() { posix_spawn_file_actions_init(&fActions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&fActions); }
    FileActions(const FileActions &) = delete;
    FileActions &operator=(const FileActions &) = delete;

    // channel: a descriptor that the child gets as descriptor 3; -1 for none.
    int Prepare(const QByteArray &folder, const QByteArray &output, int channel)
    {
        const char *target = output.isEmpty() ? "/dev/null" : output.constData();
        const int outputFlags = output.isEmpty() ? O_WRONLY : O_WRONLY | O_CREAT | O_APPEND;
        // The child carries out the actions in the order they are added here. The output file is
        // therefore opened before the change of folder.
        int rc = posix_spawn_file_actions_addopen(&fActions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (rc == 0) {
            rc = posix_spawn_file_actions_addopen(&fActions, STDOUT_FILENO, target, outputFlags, 0644);
        }
        if (rc == 0) {
            // A duplicate, not a second open, so that both streams share one file description and
            // its offset.
            rc = posix_spawn_file_actions_adddup2(&fActions, STDOUT_FILENO, STDERR_FILENO);
        }
        if (rc == 0) {
            rc = posix_spawn_file_actions_addchdir_np(&fActions, folder.constData());
        }
        if (rc == 0 && channel >= 0) {
            // The socket pair is close-on-exec; the duplicate at descriptor 3 is not, so it
            // survives the exec.
            rc = posix_spawn_file_actions_adddup2(&fActions, channel, KeeperChannelFd);
        }
        if (rc == 0) {
            // Comes last, because it also closes the original channel descriptor, which the
            // duplication above still needs. With a channel it closes from 4 up, without one from
            // 3 up.
            rc = posix_spawn_file_actions_addclosefrom_np(&fActions, channel >= 0 ? KeeperChannelFd + 1
                                                                                  : STDERR_FILENO + 1);
        }
        return rc;
    }

    const posix_spawn_file_actions_t *Get() const { return &fActions; }

private:
    posix_spawn_file_actions_t fActions;
};

class Attributes
{
public:
    Attributes() { posix_spawnattr_init(&fAttributes); }
    ~Attributes() { posix_spawnattr_destroy(&fAttributes); }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;

    // A new session, every signal at its default action and none blocked: nothing of the program's own
    // signal state (an ignored SIGINT, say) reaches the child. sigfillset leaves out the C library's
    // own signals, which the spawn would then leave ignored.
    int Prepare()
    {
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        AddLibcSignals(all);
        sigemptyset(&none);
        int rc = posix_spawnattr_setsigdefault(&fAttributes, &all);
        if (rc == 0) {
            rc = posix_spawnattr_setsigmask(&fAttributes, &none);
        }
        if (rc == 0) {
            // The two signal sets take effect only through their flags.
            rc = posix_spawnattr_setflags(&fAttributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF |
                                                            POSIX_SPAWN_SETSIGMASK);
        }
        return rc;
    }

    const posix_spawnattr_t *Get() const { return &fAttributes; }

private:
    posix_spawnattr_t fAttributes;
};

// The pointers lead into the byte arrays of texts, which must outlive the result and stay
// unchanged. The final nullptr is the end mark that posix_spawn expects.
std::vector<char *> NullTerminated(std::vector<QByteArray> &texts)
{
    std::vector<char *> pointers;
    pointers.reserve(texts.size() + 1);
    for (QByteArray &text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<QByteArray> Encoded(const QStringList &texts)
{
    std::vector<QByteArray> encoded;
    encoded.reserve(size_t(texts.size()));
    for (const QString &text : texts) {
        encoded.push_back(text.toLocal8Bit());
    }
    return encoded;
}

// Owns both ends of a socket pair and closes what is still open when it goes out of scope, so the
// early returns in Spawn leak nothing.
class Channel
{
public:
    Channel() = default;
    ~Channel()
    {
        for (const int fd : fEnds) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    int Open() { return socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fEnds) == 0 ? 0 : errno; }
    int Ours() const { return fEnds[0]; }
    int Theirs() const { return fEnds[1]; }
    void CloseTheirs()
    {
        close(fEnds[1]);
        // Keeps the destructor from closing the same number again, which may belong to another
        // file by then.
        fEnds[1] = -1;
    }

private:
    int fEnds[2] = {-1, -1};
};

// Sends the keeper the program and its arguments and waits for its answer: 0 once the program runs,
// else the errno of its start.
int Instruct(int channel, const QByteArray &program, const std::vector<QByteArray> &arguments)
{
    // The resolved path comes first, then the arguments including Arguments[0], each ended by a
    // NUL: for /usr/bin/tool started as tool -v, the three texts are /usr/bin/tool, tool and -v.
    QByteArray request = program + '\0';
    for (const QByteArray &argument : arguments) {
        request += argument + '\0';
    }
    // send may take only part of the request, so the loop continues from what was sent; an
    // interrupted call counts as 0 bytes. MSG_NOSIGNAL turns a vanished keeper into EPIPE instead
    // of a SIGPIPE for this program.
    for (qsizetype sent = 0; sent < request.size();) {
        const ssize_t done =
            send(channel, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (done < 0 && errno != EINTR) {
            return errno;
        }
        sent += done < 0 ? 0 : done;
    }
    // The request carries no length, so the end of the stream marks its end; the other direction
    // stays open for the answer.
    shutdown(channel, SHUT_WR);
    std::int32_t answer = 0;
    ssize_t got = 0;
    while ((got = recv(channel, &answer, sizeof answer, MSG_WAITALL)) < 0 && errno == EINTR) {
    }
    // Fewer than four bytes mean that the channel ended or failed before a whole answer came.
    return got == ssize_t(sizeof answer) ? int(answer) : EPROTO;
}

} // namespace

SpawnResult Spawn(const SpawnRequest &request)
{
    if (request.Arguments.isEmpty() || request.Arguments.first().isEmpty()) {
        return {-1, ENOENT};
    }
    int error = 0;
    const QByteArray program = ResolveProgram(request.Arguments.first(), SearchPath(request.Environment),
                                              request.WorkingFolder, error);
    if (error != 0) {
        return {-1, error};
    }

    const bool kept = !request.Keeper.isEmpty();
    Channel channel;
    if (kept && (error = channel.Open()) != 0) {
        return {-1, error};
    }
    FileActions actions;
    Attributes attributes;
    error = actions.Prepare(QFile::encodeName(request.WorkingFolder), QFile::encodeName(request.OutputFile),
                            kept ? channel.Theirs() : -1);
    if (error == 0) {
        error = attributes.Prepare();
    }
    if (error != 0) {
        return {-1, error};
    }

    std::vector<QByteArray> arguments = Encoded(request.Arguments);
    std::vector<char *> argv = NullTerminated(arguments);
    std::vector<QByteArray> entries =
        request.Environment ? Encoded(*request.Environment) : std::vector<QByteArray>{};
    std::vector<char *> envp = NullTerminated(entries);

    const QByteArray keeper = QFile::encodeName(request.Keeper);
    // The keeper gets only its own path as an argument; the program's arguments follow over the
    // channel.
    std::vector<QByteArray> keeperArguments{keeper};
    std::vector<char *> keeperArgv = NullTerminated(keeperArguments);

    pid_t pid = -1;
    // Held from before the start until the pid is recorded, so that a holder of this lock never
    // finds a new child that is not yet recorded.
    std::unique_lock own = LockOwnChildren();
    // An Environment that is set but empty gives the child no variables at all; only an absent one
    // passes on environ.
    error =
        posix_spawn(&pid, kept ? keeper.constData() : program.constData(), actions.Get(), attributes.Get(),
                    kept ? keeperArgv.data() : argv.data(), request.Environment ? envp.data() : environ);
    if (error != 0) {
        return {-1, error};
    }
    RecordOwnChild(pid);
    own.unlock();
    if (!kept) {
        return {pid, 0};
    }
    // While our copy of the keeper's end is open, recv would see no end of stream if the keeper
    // died, and Instruct would wait forever.
    channel.CloseTheirs();
    error = Instruct(channel.Ours(), program, arguments);
    if (error != 0) {
        // The keeper ends at once when it could not start the program.
        kill(pid, SIGKILL);
        // Collecting the child and forgetting it are one step under the lock, since the pid may be
        // reused once waitpid returns.
        own.lock();
        waitpid(pid, nullptr, 0);
        ForgetOwnChild(pid);
        return {-1, error};
    }
    return {pid, 0};
}

QString ModuleKeeperProgram()
{
    // Taken from the running executable, so neither the current folder nor PATH matters.
    const QString beside = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath() +
                           QStringLiteral("/corvane-keeper");
    return QFileInfo(beside).isExecutable() ? beside : QString();
}

QStringList EnvironmentBlockEntries(const QString &block)
{
    // A=1 NUL B=2 NUL NUL gives the two entries A=1 and B=2.
    return block.split(QChar(u'\0'), Qt::SkipEmptyParts);
}

} // namespace Tarn::Platform
