/*
 * Turns the bytes of the hosts file into lines and back, rebuilds the marked block within those
 * lines, and replaces the file on disk. A caller opens a THostsFile, decodes its bytes, splits the
 * lines into block and outside, composes the new lines, and encodes them with the HostsText that
 * decoding returned. Open must come before Write, which relies on the descriptor, resolved path
 * and old bytes that Open leaves in the object. The text functions keep no state between calls;
 * failed file operations leave as EError.
 */
#include "projects/hostsfile.h"

#include "core/error.h"
#include "core/strutilsex.h"
#include "core/tempcopy.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tarn::HOSTS {

namespace {

[[noreturn]] void Fail(const QString &what, int error)
{
    throw EError(what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
}

// The first line end found stands for the whole file: "a\r\nb\n" gives "\r\n". A file without any
// line end, an empty one included, gets "\n".
QByteArray FirstLineEnd(const QByteArray &bytes)
{
    const qsizetype at = bytes.indexOf('\n');
    const qsizetype cr = bytes.indexOf('\r');
    if (cr >= 0 && (at < 0 || cr < at)) {
        return cr + 1 < bytes.size() && bytes.at(cr + 1) == '\n' ? QByteArray("\r\n") : QByteArray("\r");
    }
    return QByteArray("\n");
}

// 0, or the errno of the write that failed.
template <typename Writer> int PutAll(int fd, const QByteArray &bytes, Writer write)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t put = write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A write that takes nothing counts as EIO; otherwise the loop would never end.
        if (put <= 0) {
            return put < 0 ? errno : EIO;
        }
        written += put;
    }
    return 0;
}

} // namespace

// Accepts "\n", "\r\n" and a lone "\r", even mixed. A line end closes a line and opens none: "a\n"
// gives one line, "a\n\nb" gives three with an empty one between.
QStringList SplitHostsLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            continue;
        }
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            ++i;
        }
        start = i + 1;
    }
    if (start < text.size()) {
        lines.append(text.mid(start));
    }
    return lines;
}

HostsText DecodeHostsText(const QByteArray &bytes)
{
    HostsText text;
    text.lineEnd = FirstLineEnd(bytes);
    QByteArrayView body(bytes);
    if (body.startsWith("\xEF\xBB\xBF")) {
        body = body.sliced(3);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(body);
    // Bytes that are not valid UTF-8 are decoded again as Latin-1, where each byte is one
    // character, so lines nobody edits are encoded back to the same bytes.
    if (utf8.hasError()) {
        text.latin1 = true;
        decoded = QString::fromLatin1(bytes);
    }
    text.lines = SplitHostsLines(decoded);
    return text;
}

// The last line gets a line end too, and mixed line ends become the one in format.
QByteArray EncodeHostsText(const QStringList &lines, const HostsText &format)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += format.latin1 ? line.toLatin1() : line.toUtf8();
        bytes += format.lineEnd;
    }
    return bytes;
}

// calls is not owned: it must outlive the object.
THostsFile::THostsFile(const QString &path, TempCopyCalls *calls) : fPath(path), fCalls(calls)
{
}

// Closing the descriptor also releases the lock, so the lock lasts from Open to the end of the
// object.
THostsFile::~THostsFile()
{
    if (fFd >= 0) {
        ::close(fFd);
    }
}

void THostsFile::Open()
{
    const QFileInfo info(fPath);
    // Links are resolved first, so that a replacement hits the real file and leaves the link in
    // place.
    fTarget = QFile::encodeName(info.exists() ? info.canonicalFilePath() : info.absoluteFilePath());
    fFd = ::open(fTarget.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fFd < 0) {
        Fail(fPath, errno);
    }
    // Does not wait: a lock held elsewhere fails at once, and the retries are left to the caller.
    if (::flock(fFd, LOCK_EX | LOCK_NB) != 0) {
        Fail(fPath, errno);
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            Fail(fPath, errno);
        }
        if (got == 0) {
            break;
        }
        // These old bytes are also what WriteInPlace restores and what ReplaceByTempCopy compares
        // sizes with.
        fBytes.append(buffer, got);
    }
}

void THostsFile::Write(const QByteArray &bytes)
{
    if (!ReplaceByTempCopy(bytes)) {
        WriteInPlace(bytes);
    }
}

void THostsFile::WriteAll(int fd, const QByteArray &bytes)
{
    static TempCopyCalls systemCalls;
    TempCopyCalls &calls = fCalls ? *fCalls : systemCalls;
    const int error = PutAll(
        fd, bytes, [&calls](int to, const char *data, size_t size) { return calls.Write(to, data, size); });
    if (error != 0) {
        Fail(fPath, error);
    }
}

// False when the folder does not let us create the copy, the file is a mount point that cannot be
// renamed over, or the disk has no room for a copy of a file that only shrinks (the block is taken out
// at exit on a full disk); then the caller writes in place.
bool THostsFile::ReplaceByTempCopy(const QByteArray &bytes)
{
    ReplaceOptions options{.flush = true, .calls = fCalls};
    struct stat st = {};
    if (::fstat(fFd, &st) == 0) {
        // The copy takes the file's mode and, where we may, its owner.
        options.mode = st.st_mode & 07777;
        options.owner = std::pair(st.st_uid, st.st_gid);
    }
    const ReplaceResult result = ReplaceWhole(fTarget, bytes, options);
    // Writing in place is only tried on a full disk when the file does not grow: 900 bytes over
    // 1000 may go ahead, 1100 over 1000 fails with the old file untouched.
    const bool noRoom = bytes.size() <= fBytes.size() && (result.error == ENOSPC || result.error == EDQUOT);
    switch (result.step) {
    case ReplaceStep::Create:
        if (result.error == EACCES || result.error == EPERM || result.error == EROFS || noRoom) {
            return false;
        }
        break;
    case ReplaceStep::Write:
    case ReplaceStep::Flush:
        if (noRoom) {
            return false;
        }
        break;
    case ReplaceStep::Rename:
        if (result.error == EBUSY || result.error == EXDEV) {
            return false;
        }
        break;
    }
    // Errors that allow no fallback arrive here and are thrown, so Write does not go on to write
    // in place.
    if (!result.Ok()) {
        Fail(fPath, result.error);
    }
    return true;
}

void THostsFile::WriteInPlace(const QByteArray &bytes)
{
    try {
        // Reading in Open left the offset at the end of the file.
        if (::lseek(fFd, 0, SEEK_SET) != 0) {
            Fail(fPath, errno);
        }
        WriteAll(fFd, bytes);
        // Cuts off the old tail: after 900 bytes written over 1000, the last 100 would otherwise
        // remain.
        if (::ftruncate(fFd, off_t(bytes.size())) != 0) {
            Fail(fPath, errno);
        }
    } catch (...) {
        // Put the old content back so a failed write never costs the user's lines.
        if (::lseek(fFd, 0, SEEK_SET) == 0 && PutAll(fFd, fBytes, ::write) == 0) {
            // A truncate that fails too leaves the file longer than it was, never shorter.
            [[maybe_unused]] const int truncated = ::ftruncate(fFd, off_t(fBytes.size()));
        }
        // The caller gets the first error even when the old content was restored.
        throw;
    }
}

namespace {

// Leading blanks yield no empty field, so the address is always field 0 and the names start at 1.
QStringList Fields(const QString &line)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return line.split(blanks, Qt::SkipEmptyParts);
}

} // namespace

// Only the first block counts, and its two marker lines land in neither list. After its end
// everything is outside, even another start marker; without an end marker, every line after the
// start is inner.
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

// Any "#" drops the line, which clears the old date, banner and rule before ComposeHostsFile adds
// new ones. A change with a domain drops each line naming it, whatever its address and together
// with other names on it; one without a domain drops the lines of its ip.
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

// The block always moves to the top, with new entries ahead of the surviving old ones. A change
// without a domain adds no line and acts only through InnerLineSurvives; with no changes at all,
// the old host entries are kept.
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
