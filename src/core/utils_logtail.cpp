#include "core/utils_logtail.h"

#include "core/strutilsex.h"
#include "platform/codepage.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cstdlib>
#include <limits>

namespace Tarn::Utils {
namespace {

constexpr qint64 kBlockSize = 1048576;

// The offset after the n-th line feed from the end of the file, 0 when it has fewer; nothing when
// reading fails. Blocks are read from the end towards the start, so only the tail is read, and never
// below floor: when the n-th line feed lies below it, the first line that starts at or after floor.
std::optional<qint64> StartOfLastLines(QFile &file, qint64 size, qint64 n, qint64 floor)
{
    qint64 seen = 0;
    qint64 lowestLineStart = -1;
    for (qint64 blockEnd = size; blockEnd > floor;) {
        const qint64 blockStart = std::max<qint64>(floor, blockEnd - kBlockSize);
        if (!file.seek(blockStart)) {
            return std::nullopt;
        }
        const QByteArray block = file.read(blockEnd - blockStart);
        if (block.size() != blockEnd - blockStart) {
            return std::nullopt;
        }
        for (qsizetype i = block.size() - 1; i >= 0; --i) {
            if (block[i] == '\n') {
                if (++seen == n) {
                    return blockStart + i + 1;
                }
                lowestLineStart = blockStart + i + 1;
            }
        }
        blockEnd = blockStart;
    }
    if (floor == 0) {
        return 0;
    }
    // A line that starts at the end of the file is none: without another, the text starts at the cut.
    if (lowestLineStart < 0 || lowestLineStart >= size) {
        return floor;
    }
    // A line feed right before floor makes floor itself a line start.
    if (!file.seek(floor - 1)) {
        return std::nullopt;
    }
    char before = 0;
    if (!file.getChar(&before)) {
        return std::nullopt;
    }
    return before == '\n' ? floor : lowestLineStart;
}

QString DecodeLog(const QByteArray &bytes)
{
    const bool multiByte = std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
    if (multiByte) {
        QStringDecoder utf8(QStringConverter::Utf8,
                            QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        const QString text = utf8.decode(bytes);
        if (!utf8.hasError()) {
            return text;
        }
    }
    return Platform::DecodeAnsi(bytes);
}

} // namespace

QString TailLastNLines_ByLF(const QString &s, qint64 n)
{
    if (n > 0) {
        qint64 seen = 0;
        for (qsizetype i = s.size() - 1; i >= 0; --i) {
            if (s[i] == QLatin1Char('\n') && ++seen == n) {
                return Trim(QStringView(s).mid(i + 1));
            }
        }
    }
    return Trim(s);
}

QString File_ReadLog(const QString &FileName, qint64 strok, qint64 &fs, qint64 maxBytes)
{
    fs = 0;
    // The absolute value; the one negative value without a positive counterpart asks for everything too.
    const qint64 lines =
        strok == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max() : std::abs(strok);
    if (!QFileInfo::exists(FileName)) {
        return QStringLiteral("File not found!");
    }
    const QString readError = QStringLiteral("Error reading from file!");
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return readError;
    }
    const qint64 size = file.size();
    fs = size;
    if (size == 0) {
        return {};
    }
    const qint64 floor = size - std::min(size, std::max<qint64>(maxBytes, 0));
    const std::optional<qint64> start =
        lines == 0 && floor == 0
            ? std::optional<qint64>(0)
            : StartOfLastLines(file, size, lines == 0 ? std::numeric_limits<qint64>::max() : lines, floor);
    if (!start || !file.seek(*start)) {
        return readError;
    }
    // A log that grows meanwhile is read up to the size measured above.
    const QByteArray tail = file.read(size - *start);
    if (tail.size() != size - *start) {
        return readError;
    }
    QString text = DecodeLog(tail);
    text.replace(QChar(0), QStringLiteral("\r\n"));
    return lines == 0 ? Trim(text) : TailLastNLines_ByLF(text, lines);
}

} // namespace Tarn::Utils
