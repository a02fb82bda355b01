#pragma once

// The whole environment of a child that a test starts, so that nothing of the caller's shell (exported
// functions, proxies, a module system's variables) changes what the child does.

#include <QProcessEnvironment>
#include <QStringList>

// NAME=value entries: a standard PATH, HOME, a UTF-8 locale and the sanitizers' options of this run.
QStringList ChildEnvironment();
// The same entries for QProcess.
QProcessEnvironment ChildProcessEnvironment();
