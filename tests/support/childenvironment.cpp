/*
 * Builds a fixed child environment as a list of entries and derives the QProcess form from that
 * list, so the two cannot differ.
 */
#include "childenvironment.h"

#include <QDir>

QStringList ChildEnvironment()
{
    QStringList entries = {
        QStringLiteral("PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"),
        QStringLiteral("HOME=") + QDir::homePath(), QStringLiteral("LANG=C.UTF-8")};
    // A child built with the sanitizers reports the way the test does.
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (qEnvironmentVariableIsSet(name))
            entries << QLatin1String(name) + u'=' + qEnvironmentVariable(name);
    }
    return entries;
}

QProcessEnvironment ChildProcessEnvironment()
{
    QProcessEnvironment environment;
    // Only the first equals sign separates: ASAN_OPTIONS=a=1:b=2 gives the value a=1:b=2.
    for (const QString &entry : ChildEnvironment())
        environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    return environment;
}
