/*
 * Starts the embedded HTTP server and reads the program's menu file. StartServer checks the
 * settings and the needed files, then hands over to ActivateServer, which raises at the first
 * failure; StartServer catches that and reports it. ServStarted and WebServ are set together,
 * after the server listens.
 */
#include "startup/startup_server.h"

#include "api/apiverbs.h"
#include "api/webserv.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "menu/menufile.h"
#include "startup/general.h"
#include "startup/startup_report.h"

#include <QFileInfo>
#include <stdexcept>

namespace Tarn::Starter {

std::unique_ptr<API::TWebServ> WebServ;

namespace {

// Loads the MIME table and binds; raises with the reason when the server does not listen.
void ActivateServer(const QString &ip, const QString &portText, const QString &mimeFile)
{
    // Held locally until Start has succeeded, so a raise on the way destroys this server and
    // leaves WebServ unchanged.
    auto server = std::make_unique<API::TWebServ>();
    if (const QString failure = server->LoadMimeTypes(mimeFile); !failure.isEmpty()) {
        throw std::runtime_error(failure.toStdString());
    }
    const std::optional<std::uint16_t> port = ApiPort(portText);
    if (!port) {
        throw std::runtime_error(
            QStringLiteral("api_port \"%1\" is no port number from 1 to 65535").arg(portText).toStdString());
    }
    // Core is tested at each call rather than here, so a request to clear the menu while Core is
    // null does nothing.
    server->SetClearMenu([] {
        if (Core != nullptr) {
            Core->ClearMenu();
        }
    });
    // Registered before Start, so the verbs are in place when the first request can arrive.
    API::RegisterApiVerbs();
    if (const QString failure = server->Start(ip, *port); !failure.isEmpty()) {
        throw std::runtime_error(failure.toStdString());
    }
    WebServ = std::move(server);
    ServStarted = true;
}

} // namespace

std::optional<std::uint16_t> ApiPort(const QString &text)
{
    bool ok = false;
    // Parsed as a wide integer and checked before the cast, so a large number cannot wrap into a
    // valid port: " 8080 " gives 8080, while "70000", "0" and "80a" give nothing.
    const qlonglong port = text.trimmed().toLongLong(&ok);
    if (!ok || port < 1 || port > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(port);
}

bool StartServer()
{
    TAssoc &general = (*App)["settings"]["general"];
    const QString ip = general["api_ip"].Val().ToString();
    // Leaves before the file checks, so missing server files are fatal only when a server is
    // wanted.
    if (ip.isEmpty()) {
        return true;
    }
    Log::Log(LangText("launching_emb_serv"));
    const QString mimeFile = root_dir + QStringLiteral("/system/mime.types");
    if (!QFileInfo(mimeFile).isFile()) {
        ReportStartup(mimeFile, QString(), "err_mime_not_found");
        return false;
    }
    const QString publicHtml = root_dir + QStringLiteral("/system/public_html");
    if (!QFileInfo(publicHtml).isDir()) {
        ReportStartup(publicHtml, QString(), "err_emb_root_not_found");
        return false;
    }
    try {
        ActivateServer(ip, general["api_port"].Val().ToString(), mimeFile);
    } catch (const std::exception &error) {
        ServStarted = false;
        ReportStartup(QString(), QString::fromUtf8(error.what()), "err_emb_serv_not_started");
    }
    return true;
}

bool ReadProgramMenu()
{
    const QString failure = Menu::ReadMenuFile(root_dir + QStringLiteral("/system/menu.dat"));
    if (!failure.isEmpty()) {
        ReportStartup(QString(), failure, "err_reading_file");
        return false;
    }
    return true;
}

} // namespace Tarn::Starter
