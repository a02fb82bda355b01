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

QString ReplaceByTempCopy(const QByteArray &target, const QByteArray &bytes, std::optional<mode_t> mode,
                          bool flush)
{
    QByteArray temp = TempCopyTemplate(target);
    // Owner-only until the wanted mode is set, so that no one else can open the copy in between.
    const int fd = CreateTempCopy(temp.data(), mode ? 0600 : 0666);
    if (fd < 0) {
        return Platform::SystemErrorMessage(errno);
    }
    int error = 0;
    if (mode && ::fchmod(fd, *mode) != 0) {
        error = errno;
    }
    for (qsizetype written = 0; error == 0 && written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno != EINTR) {
            error = errno;
        } else if (n > 0) {
            written += n;
        }
    }
    if (error == 0 && flush && ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temp.constData(), target.constData()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temp.constData());
        return Platform::SystemErrorMessage(error);
    }
    return {};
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
