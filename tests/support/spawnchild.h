#pragma once

// Children that a test or a benchmark starts without Qt's process object, to wait for or signal itself.

#include <QStringList>
#include <sys/types.h>

namespace Tarn::Testing {

// Starts arguments[0] (looked up in PATH when it has no "/") with the arguments after it and exactly
// the NAME=value entries of environment; the child's pid, or -1 when it could not be started.
pid_t Spawn(const QStringList &arguments, const QStringList &environment);

} // namespace Tarn::Testing
