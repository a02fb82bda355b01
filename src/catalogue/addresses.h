#pragma once

// Loopback addresses of the modules, kept for good in system/modules.dat: [main] module = address.

#include <QString>
#include <cstdint>

namespace Tarn {
class TIniFile;
}

namespace Tarn::Catalogue {

// The module's stored address, or the next free one above start_ip, stored for later runs by a task of
// the global pool (one rewrite for all that wait), which shutdown drains. An address handed out in this
// run is never handed to another module, also when it could not be stored. Empty when no address is left
// inside 127.0.0.0/8 (reported in the general log). Raises the INI write error when modules.dat does not
// exist and cannot be created. Main thread only.
QString GetOrCreateIPAddress(const QString &Key);

// One above the highest loopback address among the stored ones, this run's and StartIP. Raises EError
// when that would leave 127.0.0.1 to 127.255.255.254.
QString NextIPv4(const TIniFile &Ini, const QString &StartIP);

// Dotted decimal to its 32-bit value, the first part in the highest byte; 0 for anything but four
// parts from 0 to 255.
std::uint32_t IPv4ToInt(const QString &address);
QString IntToIPv4(std::uint32_t Value);

} // namespace Tarn::Catalogue
