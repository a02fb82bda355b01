#pragma once

// The batch lines that set and clear environment variables in a console. The command-line tool reads
// these exact forms, so their texts do not change; only PATH lists inside them use ":".

#include <QString>

namespace Tarn::Env {

// set "NAME=VALUE"
QString EnvLine_Set(const QString &name, const QString &value);
// set "NAME="
QString EnvLine_Clear(const QString &name);
// if /i not "%1"=="add" set "PATH=VALUE": replaces PATH unless the batch file is called with add.
QString EnvLine_PathReplace(const QString &value);
// if /i "%1"=="add" set "PATH=VALUE:%PATH%": prepends VALUE when the batch file is called with add.
QString EnvLine_PathPrepend(const QString &value);

// A name or value holding a double quote, CR, LF or NUL would end the set "..." line early or split
// it, so such a variable cannot be written as a batch line.
bool EnvLine_CanWrite(const QString &name, const QString &value);

} // namespace Tarn::Env
