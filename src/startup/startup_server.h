#pragma once

// The start-up's HTTP server, which carries the local API and the static pages, and the program's own
// menu file.

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace Tarn::API {
class TWebServ;
}

namespace Tarn::Starter {

// The server of this run; null until start-up starts it (only when api_ip is set). Shutdown stops it.
extern std::unique_ptr<API::TWebServ> WebServ;

// api_port as a port: a whole number from 1 to 65535; nothing for any other text.
std::optional<std::uint16_t> ApiPort(const QString &text);

// Starts the server on api_ip:api_port when api_ip is set; ServStarted once it listens. A missing
// system/mime.types or system/public_html is fatal (false); a server that does not start is reported
// and start-up goes on (true).
bool StartServer();

// Reads system/menu.dat into App['menu']; false (reported) when the reading failed, which is fatal.
bool ReadProgramMenu();

} // namespace Tarn::Starter
