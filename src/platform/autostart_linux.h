#pragma once

// Autostart entries of the desktop (XDG autostart): $XDG_CONFIG_HOME/autostart/<name>.desktop, by
// default below ~/.config, each starting one program with its arguments when the user logs in.

#include <QString>
#include <QStringList>
#include <optional>

namespace Tarn::Platform {

// Names are file names: letters, digits, ".", "_" and "-", not beginning with "." or "-".
bool IsValidAutostartName(const QString &name);
// The program and its arguments; nothing when the entry is missing, unreadable, switched off (Hidden)
// or has no command.
std::optional<QStringList> ReadAutostart(const QString &name);
// Writes the entry whole, replacing an older one atomically. "" or the reason it failed.
QString WriteAutostart(const QString &name, const QStringList &command);
// "" when the entry is gone afterwards, else the reason.
QString RemoveAutostart(const QString &name);

// The Exec value of an entry for a command, and back; exposed for tests.
QString ExecLineOf(const QStringList &command);
QStringList CommandOfExecLine(const QString &exec);

} // namespace Tarn::Platform
