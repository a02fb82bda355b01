#pragma once

// Children that a test or a benchmark starts without Qt's process object, to wait for or signal itself.
// Qt's process start runs the child in the parent's memory until it executes, which under the thread
// sanitizer breaks the sanitizer's own state of the starting process.

#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace Tarn::Testing {

// Starts arguments[0] (looked up in PATH when it has no "/") with the arguments after it and exactly
// the NAME=value entries of environment, in folder when one is given; the child's pid, or -1 when it
// could not be started.
pid_t Spawn(const QStringList &arguments, const QStringList &environment, const QString &folder = {});

// Sends the signal to a child that Spawn started; nothing for a failed start, whose -1 would make the
// signal reach every process the caller may signal (as root, all of them).
void SignalChild(pid_t pid, int signal);

// The same as Spawn, waited for: the child's exit code, or -1 when it did not start or did not exit by
// itself.
int RunToEnd(const QStringList &arguments, const QStringList &environment, const QString &folder = {});

} // namespace Tarn::Testing
