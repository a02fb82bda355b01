#pragma once

// The desktop's autostart entries (XDG autostart): $XDG_CONFIG_HOME/autostart/<name>.desktop, by
// default below ~/.config, each starting one program with its arguments when the user logs in. Here is
// where an entry lies, what it holds and what it starts; the caller replaces it whole.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace Tarn::Platform {

// Names are file names: letters, digits, ".", "_" and "-", not beginning with "." or "-".
bool IsValidAutostartName(const QString &name);
// The file of the entry of a valid name.
QString AutostartEntryPath(const QString &name);
// The whole text of an entry that starts command (a program and its arguments).
QByteArray AutostartEntryText(const QString &name, const QStringList &command);
// What the entry starts: the program and its arguments; nothing when the name is invalid or the entry
// is missing, unreadable, switched off (Hidden) or has no command.
std::optional<QStringList> ReadAutostart(const QString &name);
// "" when the entry is gone afterwards, else the reason.
QString RemoveAutostart(const QString &name);

} // namespace Tarn::Platform
