/*
 * Takes an flock lock on a file at opening and holds it as long as the descriptor lives; Append
 * and Truncate work on that descriptor and refuse when there is none. LockHolder stands apart and
 * looks the file up in /proc/locks.
 */
#include "platform/filelock.h"
#include "platform/syserror.h"

#include <QFile>
#include <QList>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Tarn::Platform {

TFileLock::~TFileLock()
{
    Close();
}

QString TFileLock::Open(const QString &path, LockedOpenMode mode)
{
    // Before the new open, since flock counts per open file: our own older lock on the same path
    // would refuse the new one.
    Close();
    const QByteArray native = path.toLocal8Bit();
    int fd;
    do {
        // O_APPEND moves each write to the current end, so after a cut to 0 the next one starts at
        // 0. O_CLOEXEC keeps a started program from inheriting the descriptor and with it the
        // lock.
        fd = ::open(native.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return SystemErrorMessage(errno);
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // close may change errno, so it is saved first.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return QStringLiteral("the file is in use by another process");
        }
        return SystemErrorMessage(error);
    }
    // Emptying only now: whoever held the lock before us keeps the contents it wrote.
    if (mode == LockedOpenMode::Empty && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return SystemErrorMessage(error);
    }
    fd_ = fd;
    path_ = path;
    return {};
}

void TFileLock::Close()
{
    if (fd_ >= 0) {
        ::close(fd_); // closing the last descriptor releases the lock
        fd_ = -1;
    }
    path_.clear();
}

QString TFileLock::Truncate()
{
    if (fd_ < 0) {
        return QStringLiteral("the file is not open");
    }
    return ::ftruncate(fd_, 0) == 0 ? QString() : SystemErrorMessage(errno);
}

QString TFileLock::Append(const QByteArray &bytes)
{
    if (fd_ < 0) {
        return QStringLiteral("the file is not open");
    }
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Bytes written before the failure stay in the file.
            return SystemErrorMessage(errno);
        }
        data += written;
        left -= written;
    }
    return {};
}

std::optional<qint64> LockHolder(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(path.toLocal8Bit().constData(), &info) != 0) {
        return std::nullopt;
    }
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:56789 0 EOF"; a waiter's line starts with "->".
    const QByteArray file = QByteArray::number(major(info.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(minor(info.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(quint64(info.st_ino));
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // In the sample line, field 1 is FLOCK, 4 the process 1234 and 5 the file. A waiter has ->
        // in field 1 and is passed over.
        if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[5] == file) {
            bool ok = false;
            const qint64 pid = fields[4].toLongLong(&ok);
            if (ok && pid > 0) {
                return pid;
            }
        }
    }
    return std::nullopt;
}

} // namespace Tarn::Platform
