#include "core/tempcopy.h"

#include "core/globals.h"
#include "platform/syserror.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Tarn {

namespace {

constexpr int CreateAttempts = 100;
const QByteArray Placeholder("XXXXXX");

// ".corvane-" and the first twelve hexadecimal digits of the root's SHA-256, the installation's hash.
QByteArray NamePrefix()
{
    return ".corvane-" +
           QCryptographicHash::hash(root_dir.toUtf8(), QCryptographicHash::Sha256).toHex().left(12) + '.';
}

} // namespace

QByteArray TempCopyTemplate(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    return target.left(slash + 1) + NamePrefix() + target.mid(slash + 1) + '.' + Placeholder;
}

int CreateTempCopy(char *pathTemplate, mode_t mode)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const size_t length = std::strlen(pathTemplate);
    if (length < size_t(Placeholder.size()) || Placeholder != pathTemplate + length - Placeholder.size()) {
        errno = EINVAL;
        return -1;
    }
    char *random = pathTemplate + length - Placeholder.size();
    for (int attempt = 0; attempt < CreateAttempts; ++attempt) {
        for (qsizetype i = 0; i < Placeholder.size(); ++i) {
            random[i] = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        }
        const int fd = ::open(pathTemplate, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

int TempCopyCalls::MakeTemp(char *pathTemplate, mode_t mode)
{
    return CreateTempCopy(pathTemplate, mode);
}

ssize_t TempCopyCalls::Write(int fd, const char *data, size_t size)
{
    return ::write(fd, data, size);
}

int TempCopyCalls::Sync(int fd)
{
    return ::fsync(fd);
}

int TempCopyCalls::Rename(const char *from, const char *to)
{
    return ::rename(from, to);
}

ReplaceResult ReplaceWhole(const QByteArray &target, const QByteArray &bytes, const ReplaceOptions &options)
{
    bool given = false;
    return ReplaceWhole(
        target, [&] { return std::exchange(given, true) ? QByteArray() : bytes; }, options);
}

ReplaceResult ReplaceWhole(const QByteArray &target, const std::function<QByteArray()> &next,
                           const ReplaceOptions &options)
{
    static TempCopyCalls systemCalls;
    TempCopyCalls &calls = options.calls ? *options.calls : systemCalls;
    QByteArray temp = TempCopyTemplate(target);
    // Owner-only until the wanted mode is set, so that no one else can open the copy in between.
    const int fd = calls.MakeTemp(temp.data(), options.mode ? 0600 : options.newMode);
    if (fd < 0) {
        return {errno, ReplaceStep::Create};
    }
    ReplaceResult result;
    const auto fail = [&result](ReplaceStep step) {
        if (result.Ok()) {
            result = {errno != 0 ? errno : EIO, step};
        }
    };
    if (options.owner) {
        // Kept only where we may give the file away; the mode follows either way.
        [[maybe_unused]] const int chowned = ::fchown(fd, options.owner->first, options.owner->second);
    }
    if (options.mode && ::fchmod(fd, *options.mode) != 0) {
        fail(ReplaceStep::Create);
    }
    try {
        for (QByteArray bytes; result.Ok() && !(bytes = next()).isEmpty();) {
            for (qsizetype written = 0; result.Ok() && written < bytes.size();) {
                errno = 0;
                const ssize_t n =
                    calls.Write(fd, bytes.constData() + written, size_t(bytes.size() - written));
                if (n > 0) {
                    written += n;
                } else if (n == 0 || errno != EINTR) {
                    fail(ReplaceStep::Write);
                }
            }
        }
    } catch (...) {
        // What makes the pieces may raise (out of memory): the copy goes, the target stays as it was.
        ::close(fd);
        ::unlink(temp.constData());
        throw;
    }
    if (result.Ok() && options.flush && calls.Sync(fd) != 0) {
        fail(ReplaceStep::Flush);
    }
    // A file system that writes late reports its failure at the close.
    if (::close(fd) != 0) {
        fail(ReplaceStep::Flush);
    }
    if (result.Ok() && calls.Rename(temp.constData(), target.constData()) != 0) {
        fail(ReplaceStep::Rename);
    }
    if (!result.Ok()) {
        ::unlink(temp.constData());
    }
    return result;
}

bool HoldsAlready(const QByteArray &target, const QByteArray &bytes, mode_t mode)
{
    // Opened without waiting, so that a pipe put in the file's place is refused, not waited on; the status
    // of the open file is what is then read.
    const int fd = ::open(target.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st = {};
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == mode &&
                st.st_uid == ::geteuid() && st.st_size == bytes.size();
    // Compared piece by piece: every start compares the files of hundreds of domains.
    char piece[4096];
    for (qsizetype compared = 0; same && compared < bytes.size();) {
        const ssize_t got = ::read(fd, piece, size_t(qMin<qsizetype>(sizeof piece, bytes.size() - compared)));
        if (got < 0 && errno == EINTR)
            continue;
        same = got > 0 && std::memcmp(piece, bytes.constData() + compared, size_t(got)) == 0;
        compared += got;
    }
    ::close(fd);
    return same;
}

QString ReplaceByTempCopy(const QByteArray &target, const QByteArray &bytes, std::optional<mode_t> mode,
                          bool flush)
{
    const ReplaceResult result = ReplaceWhole(target, bytes, {.mode = mode, .flush = flush});
    return result.Ok() ? QString() : Platform::SystemErrorMessage(result.error);
}

void RemoveStaleTempCopies(const QString &folder)
{
    const QString prefix = QString::fromLatin1(NamePrefix());
    const QStringList names = QDir(folder).entryList(
        {prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive);
    for (const QString &name : names) {
        // A copy's name always ends in its six random characters.
        if (name.size() > prefix.size() + Placeholder.size() + 1 &&
            name.at(name.size() - Placeholder.size() - 1) == QLatin1Char('.')) {
            QFile::remove(folder + QLatin1Char('/') + name);
        }
    }
}

} // namespace Tarn
