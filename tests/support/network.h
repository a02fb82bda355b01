#pragma once

// Ports and addresses for the servers a test or a benchmark starts, and the plainest request to one.

#include <QByteArray>
#include <QString>

namespace Tarn::Testing {

// A TCP port that nothing listens on at address right now; 0 when none could be found.
quint16 FreePort(const QString &address = QStringLiteral("127.0.0.1"));

// One GET of path over a new IPv4 connection that the request closes: the whole reply (status line,
// headers, body), empty when nothing answered.
QByteArray RawGet(const QString &ip, quint16 port, const QByteArray &path,
                  const QByteArray &host = "corvane");

// Modules take their addresses upwards from start_ip: a base of its own in the system.dat of the
// installation at root keeps the web servers of copies that run at the same time apart. False when
// the file holds no start_ip or cannot be written.
bool GiveOwnAddresses(const QString &root);

} // namespace Tarn::Testing
