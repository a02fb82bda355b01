#pragma once

// The pieces the program's environments are built from: PATH lists (folders separated by ":"; an
// empty element would mean the current folder, so splitting drops empty elements) with the installation's
// bin folder first, environment blocks, the batch lines that set variables in a console, the program-wide
// variables of the settings, and %NAME% references against the program's own environment.

#include <QString>
#include <QStringList>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::Env {

inline constexpr QChar PathListSeparator = u':';

// The non-empty elements of a PATH list, in order.
QStringList PathList_Split(const QString &list);
QString PathList_Join(const QStringList &folders);
// The list with its empty elements removed.
QString PathList_Normalize(const QString &list);

// PATH values of addons and profiles: the installation's bin folder goes first, exactly once, and the
// console line that prepends a PATH part must not carry the reference to the PATH it prepends to.

// The elements of a PATH list without empty ones and without the installation's bin folder, written
// as a path or as {root_dir}/bin.
QStringList PathList_WithoutRootBin(const QString &list);
// The installation's bin folder followed by the elements.
QString PathList_RootBinFirst(const QStringList &elements);
// The list with every %PATH% reference (any letter case) and every empty element removed.
QString PathList_WithoutSelfReference(const QString &list);

// Environment blocks: NAME=value entries, each ended by a NUL, and the block ended by one more NUL.

// Appends one entry. A name that is empty or holds "=" or a NUL, or a value with a NUL, would split
// into a different entry, so it is refused and false is returned.
bool EnvBlock_Append(QString &block, const QString &name, const QString &value);
// Ends the block with its closing NUL.
void EnvBlock_Finish(QString &block);
// Starts a block with entries written elsewhere (a setting): their last entry gets its NUL when the
// text lacks it, so the entries appended next stay separate.
QString EnvBlock_Start(const QString &entries);

// The batch lines that set and clear environment variables in a console. The command-line tool reads
// these exact forms, so their texts do not change; only PATH lists inside them use ":".

// set "NAME=VALUE"
QString EnvLine_Set(const QString &name, const QString &value);
// set "NAME="
QString EnvLine_Clear(const QString &name);
// if /i not "%1"=="add" set "PATH=VALUE": replaces PATH unless the batch file is called with add.
QString EnvLine_PathReplace(const QString &value);
// if /i "%1"=="add" set "PATH=VALUE:%PATH%": prepends VALUE when the batch file is called with add.
QString EnvLine_PathPrepend(const QString &value);

// A name a batch line can set: letters, digits and "_", not starting with a digit. Others, such as
// the BASH_FUNC_f%% of an exported shell function, are no variables a console could use.
bool EnvLine_IsName(const QString &name);
// A value holding a double quote, CR, LF or NUL would end the set "..." line early or split it, so it
// cannot be written as a batch line.
bool EnvLine_CanCarry(const QString &value);

// The program-wide environment variables of the settings window (settings.modules.environment, keyed by
// upper-case names), as the addons and profiles take them into their own variables.

// The node of the program-wide variables; nullptr when there is none or it holds no variable.
AssocArrays::TAssoc *ProgramWideVariables();

// value with every %name% (any letter case) replaced by the program-wide value of NAME, when
// programWide holds NAME; else value unchanged.
QString WithProgramWideValue(const QString &value, const QString &name, const QString &NAME,
                             AssocArrays::TAssoc *programWide);

// %NAME% references against the program's own process environment.

// Replaces every %NAME% by the value of the process variable NAME (names are case-sensitive, as on
// every Linux system); a reference to a variable that is not set stays as written. Any thread.
QString ExpandEnvStr(const QString &str);

} // namespace Tarn::Env
