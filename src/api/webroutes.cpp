#include "api/webroutes.h"

#include "api/api.h"
#include "api/staticfiles.h"
#include "api/webgates.h"
#include "api/webreply.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runonmain.h"
#include "projects/idn.h"
#include "runtime/mainpass.h"
#include "runtime/tray.h"

#include <QByteArray>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <httplib.h>

namespace Tarn::API {

bool TWebContext::OnMain(const std::function<void()> &step)
{
    // Counted before the stop flag is read: a server that stops either sees this thread waiting for
    // the main thread (and does not wait for it) or this thread sees the stop.
    struct Counted
    {
        std::atomic<int> &count;
        explicit Counted(std::atomic<int> &c) : count(c) { ++count; }
        ~Counted() { --count; }
    } counted(inMainStep);
    if (stopping) {
        return false;
    }
    return RunOnMain(step);
}

namespace {

constexpr unsigned long PollMs = 250;
// Shutdown gives its connection threads only a short while once can_exit is set, so the exit and restart
// replies look for it more often than the queue is polled.
constexpr unsigned long ExitPollMs = 10;

// One request: what the handler and its main-thread steps share.
struct TRequest
{
    TWebContext &context;
    const httplib::Request &req;
    httplib::Response &res;
    QString uri;        // the request target as sent, without its query
    QStringList sda;    // the lower-cased uri split at every "/"
    std::int64_t i = 0; // the queued entry
    QString moduleName;
};

QString Header(const httplib::Request &req, const char *name)
{
    return QString::fromStdString(req.get_header_value(name));
}

QString UriOf(const httplib::Request &req)
{
    const std::string &target = req.target;
    return QString::fromUtf8(target.data(), qsizetype(std::min(target.find('?'), target.size())));
}

void WriteLogLine(const httplib::Request &req)
{
    const std::string host = req.get_header_value("Host");
    const std::string referer = req.get_header_value("Referer");
    const std::string agent = req.get_header_value("User-Agent");
    std::string line;
    line.reserve(256);
    for (const std::string *part :
         {&req.remote_addr, &host, &req.method, &req.target, &req.version, &referer}) {
        line += *part;
        line += ' ';
    }
    line += agent;
    Log::WLog(MaskToken(QString::fromStdString(line), api_hash));
}

void ClearReply(httplib::Response &res)
{
    res.body.clear();
    res.headers.erase("Content-Type");
}

std::int64_t Queue(const QString &moduleName, const QString &command, const QString &profile,
                   const QString &api)
{
    return CMDAdd({.ModuleName = moduleName, .Command = command, .profile = profile, .api = api});
}

void QueueOnMain(TRequest &r, const QString &api)
{
    r.context.OnMain([&] { r.i = Queue(QString(), QString(), QString(), api); });
}

// Looks at the entry after every pass and slice of the main loop, at least every 250 ms, until it is
// finished (the reply is then built in the same main-thread step, so the entry cannot go in between),
// gone, or the program stops.
template <typename Build> void WaitForEntry(TRequest &r, Build build)
{
    while (RunState >= Running) {
        const std::uint64_t passes = MainPass::EndedCount();
        bool over = false;
        const bool ran = r.context.OnMain([&] {
            TAssoc &queue = (*App)["modules_commands"];
            if (!queue.IsSet(r.i)) {
                over = true;
                return;
            }
            TAssoc &entry = queue[r.i];
            if (entry["delete"].Val().ToBool()) {
                build(entry);
                over = true;
            }
        });
        if (!ran || over) {
            return;
        }
        MainPass::WaitForEnd(passes, std::chrono::milliseconds(PollMs));
    }
}

void WaitForText(TRequest &r)
{
    WaitForEntry(r, [&](TAssoc &entry) { BuildTextReply(entry, r.uri, r.moduleName, r.res); });
}

void ExitOrRestart(TRequest &r, RunStateValue state)
{
    r.res.status = 200;
    r.context.OnMain([&] {
        RunState = state;
        if (Tray::TTray *tray = Tray::Registered()) {
            tray->ClearMenu();
        }
    });
    while (!can_exit && !r.context.stopping) {
        QThread::msleep(ExitPollMs);
    }
}

void Convert(TRequest &r)
{
    const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(r.sda.at(5).toUtf8()));
    r.res.status = 200;
    SetBody(r.res,
            {QStringLiteral("\r\n") + r.context.conversionLabel + QStringLiteral(": ") +
             Projects::ConvertHostName(name) + QStringLiteral("\r\n")},
            "text/plain; charset=utf-8");
}

// The module whose key, lower-cased, is the piece; "" when none.
QString FindModule(const QString &piece)
{
    if (!App->IsSet("modules")) {
        return {};
    }
    for (const AssocArrays::TAssocEntry &child : (*App)["modules"].All()) {
        const QString key = child.Key.ToString();
        if (key.toLower() == piece) {
            return key;
        }
    }
    return {};
}

void ModuleVerb(TRequest &r, const QString &verb)
{
    const qsizetype n = r.sda.size();
    if (n < 6 || r.sda.at(5).isEmpty()) {
        return;
    }
    if (verb == QLatin1String("off") && r.sda.at(5) == QLatin1String("all")) {
        QueueOnMain(r, QStringLiteral("OffAllModules"));
        if (r.i != 0) {
            r.res.status = 200;
        }
        return;
    }
    r.context.OnMain([&] {
        r.moduleName = FindModule(r.sda.at(5));
        if (r.moduleName.isEmpty()) {
            return;
        }
        if (verb == QLatin1String("status")) {
            r.i = Queue(QString(), QString(), QString(), QStringLiteral("status/") + r.moduleName);
        } else {
            r.i = Queue(r.moduleName, verb, n >= 7 ? r.sda.at(6) : QString(), QString());
        }
    });
    if (r.i != 0) {
        WaitForText(r);
    }
}

void ApiRoute(TRequest &r)
{
    const QStringList &sda = r.sda;
    const qsizetype n = sda.size();
    if (!TokenMatches(sda.at(3), api_hash)) {
        r.res.status = 401;
        return;
    }
    if (sda.at(2) != QLatin1String("cmd") || n == 4) {
        return;
    }
    const QString &verb = sda.at(4);
    const auto queueAndAccept = [&](const QString &api) {
        QueueOnMain(r, api);
        r.res.status = 200;
    };
    if (verb == QLatin1String("command")) {
        if (n == 6) {
            queueAndAccept(sda.at(5));
        }
    } else if (verb == QLatin1String("cli")) {
        if (n == 6) {
            queueAndAccept(QStringLiteral("DeriREV/") + sda.at(5));
        } else if (n == 5) {
            queueAndAccept(QStringLiteral("DeriREV/-cli-"));
        }
    } else if (verb == QLatin1String("update_node")) {
        if (n == 5) {
            queueAndAccept(QStringLiteral("DeriREV/update_node"));
        }
    } else if (verb == QLatin1String("exit")) {
        ExitOrRestart(r, ExitRequested);
    } else if (verb == QLatin1String("restart")) {
        ExitOrRestart(r, RestartRequested);
    } else if (verb == QLatin1String("convert")) {
        if (n == 6) {
            Convert(r);
        }
    } else if (QStringList{QStringLiteral("addons"), QStringLiteral("projects"), QStringLiteral("modules"),
                           QStringLiteral("tasks"), QStringLiteral("all")}
                   .contains(verb)) {
        QueueOnMain(r, verb);
        if (r.i != 0) {
            WaitForText(r);
        }
    } else if (QStringList{QStringLiteral("on"), QStringLiteral("off"), QStringLiteral("init"),
                           QStringLiteral("status")}
                   .contains(verb)) {
        ModuleVerb(r, verb);
    }
}

// The lists carry paths and project variables and answer without the token: only the panel's own
// pages and clients without an Origin (the command-line tool) may read them.
void JsonList(TRequest &r)
{
    const QString host = Header(r.req, "Host");
    const bool hasOrigin = r.req.has_header("Origin");
    const QString origin = Header(r.req, "Origin");
    bool allowed = false;
    r.context.OnMain([&] {
        TAssoc &general = (*App)["settings"]["general"];
        const auto setting = [&](const char *key) {
            return general.IsSet(key) ? general[key].Val().ToString() : QString();
        };
        allowed = JsonListAllowed(PanelHosts(setting("api_domain"), setting("api_ip")), setting("api_port"),
                                  host, hasOrigin, origin);
        if (allowed) {
            r.i = Queue(QString(), QString(), QString(), r.uri);
        }
    });
    if (!allowed) {
        r.res.status = 403;
        return;
    }
    if (r.i != 0) {
        WaitForEntry(r, [&](TAssoc &entry) { BuildJsonReply(entry, r.res); });
    }
}

void AddApiHeaders(httplib::Response &res)
{
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Timing-Allow-Origin", "*");
    res.set_header("Referrer-Policy", "strict-origin-when-cross-origin");
    res.set_header("X-Content-Type-Options", "nosniff");
}

// Before start-up has finished and once the program ends nothing a request asks for is carried out, so
// it is not answered as if it had been: a caller such as cvn then reports the failure instead of success.
void AnswerNotServing(httplib::Response &res)
{
    res.status = 503;
    res.set_header("Retry-After", "1");
}

} // namespace

void WebServCommandGet(TWebContext &context, const httplib::Request &req, httplib::Response &res)
{
    if (RunState < Running) {
        AnswerNotServing(res);
        return;
    }
    TRequest r{context, req, res, UriOf(req), {}, 0, {}};
    const QString lower = r.uri.toLower();
    if (lower.contains(QLatin1String("startcheck"))) {
        Checked = true;
        res.status = 200;
        return;
    }
    if (!Started) {
        AnswerNotServing(res);
        return;
    }
    WriteLogLine(req);
    ClearReply(res);
    if (req.method != "GET" && req.method != "HEAD") {
        res.status = 405;
        return;
    }
    r.sda = lower.split(QLatin1Char('/'));
    res.status = 400;
    AddApiHeaders(res);
    if (r.sda.size() >= 4 && r.sda.at(1) == QLatin1String("api")) {
        ApiRoute(r);
    } else if (lower.startsWith(QLatin1String("/getprojects")) ||
               lower.startsWith(QLatin1String("/getmodules"))) {
        JsonList(r);
    } else {
        const QString document = QString::fromUtf8(QByteArray::fromPercentEncoding(r.uri.toUtf8()));
        ServeStaticFile(context.publicHtml, context.mime, document, res);
    }
}

void WebServCommandOther(TWebContext &, const httplib::Request &req, httplib::Response &res)
{
    if (RunState < Running || !Started) {
        AnswerNotServing(res);
        return;
    }
    WriteLogLine(req);
    res.status = 405;
    ClearReply(res);
}

} // namespace Tarn::API
