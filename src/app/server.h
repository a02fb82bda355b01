#pragma once

// The start-up's HTTP server, which carries the local API and the static pages, the program's own
// menu file, and the start check through the installation's command-line tool.

#include <QString>
#include <chrono>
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
[[nodiscard]] bool StartServer();

// Reads system/menu.dat into App['menu']; false (reported) when the reading failed, which is fatal.
[[nodiscard]] bool ReadProgramMenu();

// The start check: the installation's own command-line tool must reach the HTTP API of this run.

// Runs "cvn startcheck" in the root, hidden, with the start environment, and waits for it at most
// limit; a tool still running then is killed with its process group and the check counts as not
// seen. After the tool has ended, Checked (set by the API on its own thread) is looked at up to 11
// times over 2 s. Returns whether the check was seen. Main thread; serves events while it waits.
bool RunStartCheck(std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace Tarn::Starter
