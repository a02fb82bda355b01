/*
 * Gives tests loopback addresses, free ports and a bare HTTP client built on blocking IPv4
 * sockets. The functions keep no state between calls, and each one that opens a socket closes it
 * before returning. Failure shows only in the result: 0, an empty reply or false.
 */
#include "network.h"

#include "files.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tarn::Testing {

quint16 FreePort(const QString &address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    // Port 0 lets the kernel choose an unused port during bind; getsockname then reads the choice
    // back into the same structure.
    socketAddress.sin_port = 0;
    quint16 port = 0;
    socklen_t length = sizeof(socketAddress);
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &socketAddress.sin_addr) == 1 &&
        ::bind(fd, reinterpret_cast<sockaddr *>(&socketAddress), sizeof(socketAddress)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&socketAddress), &length) == 0) {
        port = ntohs(socketAddress.sin_port);
    }
    ::close(fd);
    return port;
}

QByteArray RawGet(const QString &ip, quint16 port, const QByteArray &path, const QByteArray &host)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip.toLatin1().constData(), &address.sin_addr);
    QByteArray reply;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        const QByteArray request =
            "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
        if (::write(fd, request.constData(), size_t(request.size())) == request.size()) {
            char buffer[4096];
            // The server's close ends the loop with 0, which the Connection: close header asks
            // for.
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
                reply.append(buffer, n);
            }
        }
    }
    ::close(fd);
    return reply;
}

bool GiveOwnAddresses(const QString &root)
{
    const QString file = root + QStringLiteral("/system/system.dat");
    QString text = QString::fromUtf8(ReadBytes(file));
    // The group keeps the key and its spacing. It begins with a line break, so a start_ip on the
    // file's first line does not match.
    static const QRegularExpression line(QStringLiteral("(\\nstart_ip *= *)[0-9.]+"));
    if (!line.match(text).hasMatch()) {
        return false;
    }
    auto *random = QRandomGenerator::global();
    // The upper bounds are exclusive: the second byte is 1 to 126, which keeps clear of 127.0.x.x,
    // and the third 0 to 255, as in 127.5.200.10.
    const QString base =
        QStringLiteral("127.%1.%2.10").arg(random->bounded(1, 127)).arg(random->bounded(0, 256));
    text.replace(line, QStringLiteral("\\1") + base);
    return WriteBytes(file, text.toUtf8());
}

} // namespace Tarn::Testing
