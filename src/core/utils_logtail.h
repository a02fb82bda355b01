#pragma once

// The end of a log file, read from the end so that a large log costs only the part that is shown.

#include <QString>
#include <limits>

namespace Tarn::Utils {

// The text after the n-th line feed counted from the end (a final line feed is the first), trimmed;
// all of s trimmed when n is 0 or less or s has fewer line feeds.
QString TailLastNLines_ByLF(const QString &s, qint64 n);
// The last |strok| lines of the file (all of it for 0), with every NUL turned into CR LF; fs gets the
// file's size. "File not found!" or "Error reading from file!" when it is missing or unreadable. At most
// the last maxBytes bytes are read, from the first line that starts inside them (from the cut itself
// when no line does), so a huge count on a huge log stays bounded.
QString File_ReadLog(const QString &FileName, qint64 strok, qint64 &fs,
                     qint64 maxBytes = std::numeric_limits<qint64>::max());

} // namespace Tarn::Utils
