#pragma once

// The one helper through which the program starts every child process that is not a module's own
// server: commands of menu items and API requests, scheduled tasks, the certificate batch file, the
// start check and the relaunch after a restart. Callable on the main thread and on pool threads.

#include <QDateTime>
#include <QString>
#include <optional>

namespace Tarn {

// What a caller that waits may learn of the child beyond its start.
struct ProcessOutcome
{
    QString OutputFile;          // in: an absolute path that receives stdout and stderr, appended
    std::optional<int> ExitCode; // out, after a wait: none when the status could not be collected
};

// What to start. Cmd is a whole command line when Param is empty, otherwise a program, quoted, followed
// by Param. Env, an environment block (NAME=value\0...\0), is the child's whole environment; empty: the
// program's own. With Env and Task set, App['tasks'][Task]['handle'] holds the child's pid while the
// call runs. Outcome, when set, is filled as ProcessOutcome describes.
struct TStartRequest
{
    QString Cmd{};
    QString Folder{};
    QString Param{};
    QString Env{};
    bool Wait = false;
    QString Task{};
    ProcessOutcome *Outcome = nullptr;
};

// Starts the request's command line in Folder and returns "" once it runs (with Wait: once it has
// ended), else the reason. The line is split into arguments by the Windows quoting rules; no shell is
// involved. Every child runs in a session of its own without a terminal: a command that wants a visible
// console names a terminal emulator. Refuses while RunState is ExitRequested.
[[nodiscard]] QString Process_Start(const TStartRequest &request);

// The command line of Cmd and Param with every "{date_time}", in any letter case, replaced by now as
// yyyy_mm_dd_hh_nn_ss.
QString ProcessCommandLine(const QString &Cmd, const QString &Param, const QDateTime &now);

} // namespace Tarn
