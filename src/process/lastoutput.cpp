/*
 * Reads the tail of a log and joins its last non-blank lines into one line, going backwards so
 * that the newest are kept.
 */
#include "process/lastoutput.h"

#include <QFile>
#include <QStringList>
#include <algorithm>

namespace Tarn::ProcessController {

QString LastOutput(const QString &path, qint64 from)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const qint64 size = file.size();
    // The latest of the candidate offsets wins: size 20000 and from 1000 start at 11808, while
    // size 500 and from 1000 start at 0.
    const qint64 start = std::max({size - LastOutputBytes, from > size ? 0 : from, qint64(0)});
    if (!file.seek(start))
        return QString();
    QStringList lines = QString::fromUtf8(file.read(size - start)).split(u'\n');
    // A cut inside the log leaves a part of a line first.
    if (start > from && !lines.isEmpty())
        lines.removeFirst();
    QStringList last;
    for (auto line = lines.crbegin(); line != lines.crend() && last.size() < LastOutputLines; ++line) {
        const QString text = line->trimmed();
        if (!text.isEmpty())
            last.prepend(text.size() > LastOutputLineChars
                             ? text.left(LastOutputLineChars) + QStringLiteral("...")
                             : text);
    }
    return last.join(QStringLiteral(" | "));
}

} // namespace Tarn::ProcessController
