#pragma once

// The text of the program's block in the hosts file: where the old block lies, which of its lines
// survive a rewrite, and the new file's lines. Pure text work, no files.

#include <QList>
#include <QString>
#include <QStringList>

namespace Tarn::HOSTS {

inline const QString HostsStartMarker = QStringLiteral("# CORVANE: START OF THE LIST");
inline const QString HostsEndMarker = QStringLiteral("# CORVANE: END OF THE LIST");

// One request taken into a rewrite: an empty domain removes the lines of ip.
struct HostsChange
{
    QString domain;
    QString ip;
};

struct HostsParts
{
    QStringList inner;   // lines of the old block between its markers
    QStringList outside; // every other line, in file order
};

// The old block runs from the first line holding the start marker to the next line holding the end
// marker (to the end of the file without one); markers are found anywhere in a line, in any case.
HostsParts SplitHostsBlock(const QStringList &lines);

// An inner line survives unless it is a comment, names a host that an addition maps anew, or maps an
// address that a removal drops. Fields are compared whole, ignoring case, so adding "app.test" keeps
// "app.test2" and removing 127.0.0.1 keeps 127.0.0.10.
bool InnerLineSurvives(const QString &line, const QList<HostsChange> &changes);

// The new file: start marker, the DATE line, the banner, the additions, the surviving inner lines,
// the closing rule, end marker, then the outside lines.
QStringList ComposeHostsFile(const QString &dateLine, const QStringList &banner,
                             const QList<HostsChange> &changes, const HostsParts &old);

} // namespace Tarn::HOSTS
