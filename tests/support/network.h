#pragma once

// Ports for the servers a test or a benchmark starts.

#include <QString>

namespace Tarn::Testing {

// A TCP port that nothing listens on at address right now; 0 when none could be found.
quint16 FreePort(const QString &address = QStringLiteral("127.0.0.1"));

} // namespace Tarn::Testing
