#pragma once

// The hosts file: the text of the program's block in it, and reading and writing the file without ever losing
// what the user keeps in it: the new text goes to a temporary copy that is renamed over the file; when the
// folder refuses a new file (the system's /etc) or the file cannot be renamed over (a mount point, as a
// container's bind-mounted /etc/hosts), the file is written in place and its old bytes are put back when that
// write fails.

#include "core/tempcopy.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace Tarn::HOSTS {

// The lines of the file and how to write them back: in the encoding and with the line ends it came in.
struct HostsText
{
    QStringList lines;
    bool latin1 = false;       // the bytes were not valid UTF-8
    QByteArray lineEnd = "\n"; // the file's first line break; LF for a file without one
};

// UTF-8 (a byte-order mark skipped), else Latin-1; lines end at CR LF, LF or CR.
HostsText DecodeHostsText(const QByteArray &bytes);
// The lines of text, split as DecodeHostsText splits; a final line break adds no empty line.
QStringList SplitHostsLines(const QString &text);
// Every line followed by the line end, in the encoding it was read in (UTF-8 without a mark).
QByteArray EncodeHostsText(const QStringList &lines, const HostsText &format);

// One open of the hosts file: Open creates the file when missing, takes an exclusive lock and reads it;
// Write replaces its content. Both raise EError with the system's reason. The lock and the file are
// released by the destructor.
class THostsFile
{
public:
    // calls: the system calls whose failure the writer must survive; tests put in failing ones.
    explicit THostsFile(const QString &path, TempCopyCalls *calls = nullptr);
    ~THostsFile();
    THostsFile(const THostsFile &) = delete;
    THostsFile &operator=(const THostsFile &) = delete;

    void Open();
    const QByteArray &Bytes() const { return fBytes; }
    void Write(const QByteArray &bytes);

private:
    bool ReplaceByTempCopy(const QByteArray &bytes);
    void WriteInPlace(const QByteArray &bytes);
    void WriteAll(int fd, const QByteArray &bytes);

    QString fPath;
    QByteArray fTarget; // the file itself, links resolved
    TempCopyCalls *fCalls;
    int fFd = -1;
    QByteArray fBytes;
};

// The text of the program's block in the hosts file: where the old block lies, which of its lines
// survive a rewrite, and the new file's lines. Pure text work, no files.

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
