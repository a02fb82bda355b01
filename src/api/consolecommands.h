#pragma once

// "DeriREV/<what>": the error icons of the tray after a failed task start, the Node version list
// rebuilt, and the consoles of the command-line tool, in the installation root or with a project
// selected. A console is a terminal emulator whose command line the settings keep
// (general.terminal_command, default "x-terminal-emulator -e"); the tool and its arguments follow it
// as arguments of their own, so no name from the user's files is ever read as part of a command.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::API {

// commandLine run in a visible terminal: the terminal line of the settings ({root_dir} and %NAME%
// expanded) with commandLine, already quoted argument by argument, after it. Main thread.
QString InTerminal(const QString &commandLine);

// The console's command line: "cvn reset init", or with a domain's webhost "cvn reset init noprint
// project <webhost>", in the terminal, each argument quoted so that the line splits back into exactly
// these arguments. Main thread.
QString ConsoleCommandLine(const std::optional<QString> &webhost);

// The handler of "DeriREV/..." (two pieces); finishes the entry. Main thread.
void DeriREVCommand(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);

} // namespace Tarn::API
