/*
 * Turns a command into the text of a desktop entry and reads it back, and finds or removes the
 * entry's file; nothing here writes one. An Exec value has two layers: arguments are quoted and
 * joined first, then the line is escaped as a string value. Reading undoes them in the opposite
 * order, so the functions for the two directions must be changed together. ReadAutostart and
 * RemoveAutostart check the name before they build a path from it.
 */
#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

namespace Tarn::Platform {
namespace {

QString AutostartFolder()
{
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset variable reads as an empty string, which is not absolute either, so it also leads
    // to ~/.config.
    const QString config = QDir::isAbsolutePath(configured) ? configured : QDir::homePath() + "/.config";
    return config + QStringLiteral("/autostart");
}

// A desktop entry's string values escape these characters; Exec is one of them.
QString EscapeString(const QString &text)
{
    QString escaped;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            escaped += QStringLiteral("\\\\");
            break;
        case '\n':
            escaped += QStringLiteral("\\n");
            break;
        case '\t':
            escaped += QStringLiteral("\\t");
            break;
        case '\r':
            escaped += QStringLiteral("\\r");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

QString UnescapeString(const QString &text)
{
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (text[i] != QLatin1Char('\\') || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        const QChar next = text[++i];
        switch (next.unicode()) {
        case 's':
            plain += QLatin1Char(' ');
            break;
        case 'n':
            plain += QLatin1Char('\n');
            break;
        case 't':
            plain += QLatin1Char('\t');
            break;
        case 'r':
            plain += QLatin1Char('\r');
            break;
        default:
            // Covers the doubled backslash, which gives one, and unknown escapes, which lose their
            // backslash.
            plain += next;
        }
    }
    return plain;
}

// An argument of Exec: quoted when it holds a character the format reserves, with the quote, backquote,
// dollar and backslash escaped inside the quotes; a literal % is written twice in any case.
QString QuoteArgument(const QString &argument, bool alwaysQuote)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument needs the quotes too, or it would vanish between two blanks.
    const bool needsQuotes =
        alwaysQuote || argument.isEmpty() ||
        std::any_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); });
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('%')) {
            quoted += QStringLiteral("%%");
        } else if (needsQuotes && QStringLiteral("\"`$\\").contains(c)) {
            quoted += QLatin1Char('\\');
            quoted += c;
        } else {
            quoted += c;
        }
    }
    return needsQuotes ? QLatin1Char('"') + quoted + QLatin1Char('"') : quoted;
}

QString ExecLineOf(const QStringList &command)
{
    QStringList arguments;
    for (qsizetype i = 0; i < command.size(); ++i) {
        // The program is quoted in any case, the arguments only where they need it.
        arguments.append(QuoteArgument(command[i], i == 0));
    }
    // Escaping must come last, as it also doubles the backslashes that quoting added: a$b is
    // quoted as "a\$b" and stored as "a\\$b".
    return EscapeString(arguments.join(QLatin1Char(' ')));
}

QStringList CommandOfExecLine(const QString &exec)
{
    const QString line = UnescapeString(exec);
    QStringList command;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // Inside quotes a backslash makes the next character literal, so an escaped quote does
            // not close the part. Outside quotes it is an ordinary character.
            if (c == QLatin1Char('\\') && i + 1 < line.size()) {
                current += line[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inArgument) {
                command.append(current);
                current.clear();
                inArgument = false;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            // Set by the quote itself, so that "" counts as an empty argument although it adds no
            // character.
            inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // Takes the last argument, which no blank follows, even when its closing quote is missing.
    if (inArgument) {
        command.append(current);
    }
    for (QString &argument : command) {
        // Only the doubled sign is undone: 100%% becomes 100%, while a field code such as %f stays
        // in the argument.
        argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    return command;
}

} // namespace

bool IsValidAutostartName(const QString &name)
{
    // With no slash allowed, a name cannot lead out of the autostart folder. \z also refuses a
    // trailing line break, which $ would let through. The longest name has 201 characters.
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_][A-Za-z0-9._-]{0,200}\\z"));
    return pattern.match(name).hasMatch();
}

QString AutostartEntryPath(const QString &name)
{
    // The name goes into the path unchecked, so callers test it with IsValidAutostartName first.
    return AutostartFolder() + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

QByteArray AutostartEntryText(const QString &name, const QStringList &command)
{
    // Both values are filled in by one arg call, in a single pass; with chained calls a "%2"
    // inside the name would be taken for the second placeholder.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2\n")
        .arg(EscapeString(name), ExecLineOf(command))
        .toUtf8();
}

std::optional<QStringList> ReadAutostart(const QString &name)
{
    if (!IsValidAutostartName(name)) {
        return std::nullopt;
    }
    QFile file(AutostartEntryPath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    bool inMainGroup = false;
    std::optional<QString> exec;
    bool hidden = false;
    for (const QByteArray &rawLine : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Other groups, such as those of desktop actions, can have an Exec of their own, which
            // must not replace the main one.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || equals < 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        // The line is split at its first "=", so Exec=app --x=1 keeps "app --x=1" as its value.
        // When a key is repeated, the last one counts.
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Exec")) {
            exec = value;
        } else if (key == QLatin1String("Hidden")) {
            hidden = value == QLatin1String("true");
        }
    }
    if (hidden || !exec) {
        return std::nullopt;
    }
    const QStringList command = CommandOfExecLine(*exec);
    if (command.isEmpty()) {
        return std::nullopt;
    }
    return command;
}

QString RemoveAutostart(const QString &name)
{
    if (!IsValidAutostartName(name)) {
        return QStringLiteral("\"%1\" cannot name an autostart entry").arg(name);
    }
    QFile file(AutostartEntryPath(name));
    // A file that is already missing counts as removed.
    if (!file.exists() || file.remove()) {
        return {};
    }
    return file.errorString();
}

} // namespace Tarn::Platform
