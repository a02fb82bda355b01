#include "app/server.h"

#include "api/apiverbs.h"
#include "api/webserv.h"
#include "app/starter.h"
#include "catalogue/menufile.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/utils_system.h"
#include "platform/handover.h"
#include "platform/process.h"
#include "runtime/handlerguard.h"
#include "runtime/lang.h"
#include "runtime/processstart.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <memory>
#include <stdexcept>

namespace Tarn::Starter {

std::unique_ptr<API::TWebServ> WebServ;

namespace {

// Loads the MIME table and binds; raises with the reason when the server does not listen.
void ActivateServer(const QString &ip, const QString &portText, const QString &mimeFile)
{
    auto server = std::make_unique<API::TWebServ>();
    if (const QString failure = server->LoadMimeTypes(mimeFile); !failure.isEmpty()) {
        throw std::runtime_error(failure.toStdString());
    }
    const std::optional<std::uint16_t> port = ApiPort(portText);
    if (!port) {
        throw std::runtime_error(
            QStringLiteral("api_port \"%1\" is no port number from 1 to 65535").arg(portText).toStdString());
    }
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
    if (ip.isEmpty()) {
        return true;
    }
    Log::Log(Lang("launching_emb_serv"));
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
    const QString failure = Catalogue::ReadMenuFile(root_dir + QStringLiteral("/system/menu.dat"));
    if (!failure.isEmpty()) {
        ReportStartup(QString(), failure, "err_reading_file");
        return false;
    }
    return true;
}

namespace {

// Process_Start shows the pid of a run in a task record; project task keys always hold " - ", so this
// one is never a project's. It exists only while the check runs.
const QString CheckRecord = QStringLiteral("startcheck");

constexpr int PollSteps = 10;
constexpr int PollIntervalMs = 200;
constexpr int WaitStepMs = 20;

Platform::ProcessHandle RecordedPid(TAssoc &record)
{
    return Platform::ProcessHandle(record["handle"].Val().ToUInt64());
}

// Runs the tool on a pool thread and waits for it while the main thread serves the API's steps;
// false when it had to be killed. The wait ends as soon as the tool has: start-up waits for nothing else.
bool RunToolWithin(std::chrono::milliseconds limit)
{
    TAssoc &tasks = (*App)["tasks"];
    tasks.Remove(CheckRecord);
    TAssoc &record = tasks.Add(CheckRecord);
    record.Add("handle", Variant(Platform::NoProcess));
    const QString env = (*App)["environment_init_proc"].Val().ToString();

    // Set by the pool thread, which then posts an empty call to wake the wait below.
    const auto ended = std::make_shared<std::atomic<bool>>(false);
    // On the shared pool, like every other process the program waits for.
    QThreadPool::globalInstance()->start(Platform::HandedOver([ended, env, folder = root_dir] {
        // A start that failed is a check that was not seen: nothing to report.
        RunPoolTask(
            QStringLiteral("startcheck"),
            [&] {
                static_cast<void>(Process_Start({.Cmd = QStringLiteral("cvn startcheck"),
                                                 .Folder = folder,
                                                 .Env = env,
                                                 .Wait = true,
                                                 .Task = CheckRecord}));
            },
            [](const QString &) {});
        *ended = true;
        QMetaObject::invokeMethod(
            qApp, [] {}, Qt::QueuedConnection);
    }));

    // At the limit the tool's session is killed; its pid may not be recorded yet, then it is looked
    // for again shortly.
    bool killed = false;
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    QObject::connect(&limitTimer, &QTimer::timeout, [&] {
        const Platform::ProcessHandle pid = RecordedPid(record);
        if (pid == Platform::NoProcess) {
            limitTimer.start(WaitStepMs);
            return;
        }
        // The tool runs in a session of its own: its process group carries its pid.
        ::kill(-pid_t(pid), SIGKILL);
        killed = true;
    });
    limitTimer.start(limit);
    // Not a nested event loop: once quit was asked, before the application's loop runs, exec()
    // returns at once and the wait would spin without ever serving the limit timer.
    while (!*ended) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    tasks.Remove(CheckRecord);
    return !killed;
}

} // namespace

bool RunStartCheck(std::chrono::milliseconds limit)
{
    if (!RunToolWithin(limit)) {
        return false;
    }
    for (int step = 0; !Checked && step < PollSteps; ++step) {
        Utils::Process_Sleep(PollIntervalMs, QString());
    }
    return Checked;
}

} // namespace Tarn::Starter
