#include "projects/hostsblock.h"

#include "core/strutilsex.h"

#include <QRegularExpression>

namespace Tarn::HOSTS {

namespace {

QStringList Fields(const QString &line)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return line.split(blanks, Qt::SkipEmptyParts);
}

} // namespace

HostsParts SplitHostsBlock(const QStringList &lines)
{
    HostsParts parts;
    enum { Before, Inside, After } where = Before;
    for (const QString &line : lines) {
        if (where == Before && StrUtilsEx::Str_PosBool(HostsStartMarker, line)) {
            where = Inside;
        } else if (where == Inside && StrUtilsEx::Str_PosBool(HostsEndMarker, line)) {
            where = After;
        } else if (where == Inside) {
            parts.inner.append(line);
        } else {
            parts.outside.append(line);
        }
    }
    return parts;
}

bool InnerLineSurvives(const QString &line, const QList<HostsChange> &changes)
{
    if (line.contains(QLatin1Char('#'))) {
        return false;
    }
    const QStringList fields = Fields(line);
    for (const HostsChange &change : changes) {
        if (fields.isEmpty()) {
            break;
        }
        if (change.domain.isEmpty()) {
            if (fields.first().compare(change.ip, Qt::CaseInsensitive) == 0) {
                return false;
            }
            continue;
        }
        for (qsizetype i = 1; i < fields.size(); ++i) {
            if (fields.at(i).compare(change.domain, Qt::CaseInsensitive) == 0) {
                return false;
            }
        }
    }
    return true;
}

QStringList ComposeHostsFile(const QString &dateLine, const QStringList &banner,
                             const QList<HostsChange> &changes, const HostsParts &old)
{
    QStringList lines{HostsStartMarker, dateLine};
    lines.append(banner);
    for (const HostsChange &change : changes) {
        if (!change.domain.isEmpty()) {
            lines.append(change.ip + QLatin1Char(' ') + change.domain.toLower());
        }
    }
    for (const QString &line : old.inner) {
        if (InnerLineSurvives(line, changes)) {
            lines.append(line);
        }
    }
    lines.append(QStringLiteral("# ") + QString(83, QLatin1Char('-')));
    lines.append(HostsEndMarker);
    lines.append(old.outside);
    return lines;
}

} // namespace Tarn::HOSTS
