#include "platform/singleinstance.h"
#include "platform/syserror.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Tarn::Platform {

namespace {

// The socket address of the mutex: a NUL, then a prefix of the program and the name. A name too long
// for the address is replaced by its digest, so every name stays distinct and usable.
QByteArray AbstractName(const QString &name)
{
    const QByteArray prefix("corvane-mutex:");
    QByteArray wanted = name.toUtf8();
    const std::size_t room = sizeof(sockaddr_un::sun_path) - 1 - static_cast<std::size_t>(prefix.size());
    if (static_cast<std::size_t>(wanted.size()) > room) {
        wanted = QCryptographicHash::hash(wanted, QCryptographicHash::Sha256).toHex();
    }
    return prefix + wanted;
}

} // namespace

int TakeInstanceMutex(const QString &name, QString *reason)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (reason != nullptr) {
            *reason = SystemErrorMessage(errno);
        }
        return NoInstanceHandle;
    }
    const QByteArray path = AbstractName(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path[0] stays NUL: the name lives in the abstract namespace, not on a file system.
    std::memcpy(address.sun_path + 1, path.constData(), static_cast<std::size_t>(path.size()));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        const int error = errno;
        ::close(fd);
        if (reason != nullptr) {
            *reason = error == EADDRINUSE ? QStringLiteral("another process holds the mutex")
                                          : SystemErrorMessage(error);
        }
        return NoInstanceHandle;
    }
    return fd;
}

void ReleaseInstanceMutex(int handle)
{
    if (handle != NoInstanceHandle) {
        ::close(handle);
    }
}

} // namespace Tarn::Platform
