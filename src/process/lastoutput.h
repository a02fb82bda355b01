#pragma once

// What a module wrote last to its log since its process started: the cause that the report of its end
// carries, bounded so that a chatty module cannot fill the general log.

#include <QString>

namespace Tarn::ProcessController {

// At most this many of the last lines, each cut to LastOutputLineChars, from the last
// LastOutputBytes of the log after offset from.
inline constexpr int LastOutputLines = 5;
inline constexpr int LastOutputLineChars = 300;
inline constexpr qint64 LastOutputBytes = 8192;

// The last non-blank lines written to the log at path after offset from (from its start when the log
// is shorter, as after a start afresh), joined by " | "; "" when there are none or it cannot be read.
QString LastOutput(const QString &path, qint64 from);

} // namespace Tarn::ProcessController
