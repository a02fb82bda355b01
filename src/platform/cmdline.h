#pragma once

// Command lines are stored and passed around as one text, as they are written in settings, menu files
// and project task files. This turns such a line into the argv a program receives, by the rules that
// Windows programs apply to their own command line, so quoting means the same on every platform.

#include <QString>
#include <QStringList>

namespace Tarn::Platform {

// The program name ends at the first blank or tab outside double quotes; its quotes are dropped and
// backslashes stay as they are. In the arguments that follow, 2n backslashes before a quote give n
// backslashes and the quote opens or closes a quoted part, 2n+1 give n backslashes and a literal quote,
// "" inside a quoted part gives a literal quote, and other backslashes stay. A missing closing quote
// ends the last argument. An empty or blank line gives no program.
QStringList SplitCommandLine(const QString &line);

// The command line that SplitCommandLine turns back into argv: a program name with a blank or tab, and
// every argument with a blank, tab or quote or that is empty, in double quotes, with the backslashes
// before a quote doubled. A program name cannot hold a quote; its quotes are left out.
QString JoinCommandLine(const QStringList &argv);

} // namespace Tarn::Platform
