/*
 * Splits a command line into a program and arguments, and joins them again so that splitting gives
 * the same arguments. The program name and the arguments follow different quoting rules, so each
 * has its own reader. A reader gets a start position and returns where it stopped, and
 * SplitCommandLine moves from one to the next by skipping blanks.
 */
#include "platform/cmdline.h"

namespace Tarn::Platform {

namespace {

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

qsizetype SkipBlanks(const QString &line, qsizetype i)
{
    while (i < line.size() && IsBlank(line[i])) {
        ++i;
    }
    return i;
}

// Reads the program name starting at i; returns the position after it.
qsizetype ReadProgram(const QString &line, qsizetype i, QString &program)
{
    bool quoted = false;
    for (; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'"') {
            // A quote may stand anywhere in the name: C:\"My Apps"\a.exe gives C:\My Apps\a.exe.
            quoted = !quoted;
        } else if (!quoted && IsBlank(c)) {
            break;
        } else {
            program += c;
        }
    }
    return i;
}

// Reads one argument starting at i; returns the position after it.
qsizetype ReadArgument(const QString &line, qsizetype i, QString &argument)
{
    bool quoted = false;
    while (i < line.size()) {
        const QChar c = line[i];
        if (!quoted && IsBlank(c)) {
            break;
        }
        if (c == u'\\') {
            qsizetype end = i;
            while (end < line.size() && line[end] == u'\\') {
                ++end;
            }
            const qsizetype count = end - i;
            // Three backslashes and a quote give one backslash and a literal quote, which is
            // stepped over here. After an even count the quote is left for the next round, where
            // it opens or closes a part.
            if (end < line.size() && line[end] == u'"') {
                argument += QString(count / 2, u'\\');
                if (count % 2 == 1) {
                    argument += u'"';
                    ++end;
                }
            } else {
                argument += QString(count, u'\\');
            }
            i = end;
        } else if (c == u'"') {
            // The quoted part stays open after a doubled quote.
            if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                argument += u'"';
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
        } else {
            argument += c;
            ++i;
        }
    }
    return i;
}

bool NeedsQuotes(const QString &text)
{
    return text.isEmpty() || text.contains(u' ') || text.contains(u'\t');
}

QString QuotedArgument(const QString &argument)
{
    if (!NeedsQuotes(argument) && !argument.contains(u'"')) {
        return argument;
    }
    QString quoted(u'"');
    // Backslashes are held back until the next character shows whether they must be doubled.
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n become 2n+1, so a\"b is written with three backslashes; before other
        // characters they stay n.
        quoted += QString(c == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
        quoted += c;
        backslashes = 0;
    }
    return quoted + QString(2 * backslashes, u'\\') + u'"';
}

} // namespace

QStringList SplitCommandLine(const QString &line)
{
    QStringList argv;
    qsizetype i = SkipBlanks(line, 0);
    if (i == line.size()) {
        return argv;
    }
    QString program;
    i = ReadProgram(line, i, program);
    argv << program;
    // Blanks are skipped before each read, so ReadArgument starts on a character it consumes and
    // the loop moves forward.
    for (i = SkipBlanks(line, i); i < line.size(); i = SkipBlanks(line, i)) {
        QString argument;
        i = ReadArgument(line, i, argument);
        argv << argument;
    }
    return argv;
}

QString JoinCommandLine(const QStringList &argv)
{
    if (argv.isEmpty()) {
        return {};
    }
    // The reader of the program name knows no escape for a quote, so one left in would only switch
    // quoting on or off.
    const QString program = QString(argv.first()).remove(u'"');
    QString line = NeedsQuotes(program) ? u'"' + program + u'"' : program;
    for (qsizetype i = 1; i < argv.size(); ++i) {
        line += u' ' + QuotedArgument(argv.at(i));
    }
    return line;
}

} // namespace Tarn::Platform
