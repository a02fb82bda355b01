#pragma once

// Starting a child process detached from the program: a session of its own, default signal handling, no
// descriptor of the program beyond the three standard ones, which go to /dev/null or a log file.

#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

namespace Tarn::Platform {

struct SpawnRequest
{
    // Arguments[0] is the program: a name without "/" is searched on the PATH of the child's environment,
    // a path with "/" is taken as it is (a relative one from WorkingFolder).
    QStringList Arguments;
    QString WorkingFolder;
    // NAME=value entries, the child's whole environment; none: the program's own environment.
    std::optional<QStringList> Environment;
    // An absolute path that receives stdout and stderr, appended; empty: both go to /dev/null.
    QString OutputFile;
    // The module keeper (ModuleKeeperProgram) to start the program through: the keeper is the child,
    // with the same environment, folder and output, and the program runs below it. Empty: none.
    QString Keeper;
};

struct SpawnResult
{
    pid_t Pid = -1;
    int Error = 0; // an errno value; 0 when the child runs
};

// With a keeper, Pid is the keeper's and Error tells whether the program itself could be started.
SpawnResult Spawn(const SpawnRequest &request);

// corvane-keeper beside the program's executable; "" when it is not there.
QString ModuleKeeperProgram();

// The entries of an environment block (NAME=value, each ended by a NUL character, the block ended by one
// more); empty entries are dropped.
QStringList EnvironmentBlockEntries(const QString &block);

} // namespace Tarn::Platform
