// The HTTP API through a real socket on 127.0.0.1: the request gates in their order, the routes with
// their waiting, the JSON lists' origin check, the static pages, exit, a stop that never waits for a
// connection thread that waits for the main thread, and idle or slow clients that hold no thread.

#include "api/api.h"
#include "api/dispatcher.h"
#include "api/webserv.h"
#include "core/log.h"
#include "faketray.h"
#include "fixture.h"
#include "hostileclients.h"
#include "idncases.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <arpa/inet.h>
#include <functional>
#include <httplib.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Tarn;
using namespace Tarn::API;
using namespace Tarn::Testing;

namespace {

// Every test talks to a TWebServ on a free local port, mostly through Send, which blocks a client
// on a second thread while the test thread plays the main loop. Requests that need the dispatcher
// become queue entries; Tick runs ApiScheduler and finishes module commands, and the waiting
// request then turns its entry into a reply. Small verb handlers stand in for the real listings,
// so statuses and bodies are exact. The later tests leave Send aside to control when the main
// thread serves, when the server stops and how the bytes arrive.
const std::string T = TestToken.toStdString();
// The same token in small letters, for the requests that must be accepted, or masked in the log,
// whatever its case.
const std::string t = TestToken.toLower().toStdString();

// An answer copied out of the client's result, so it outlives the client and its thread.
struct Reply
{
    // Stays 0 when the client got no answer at all, so a lost connection never looks like an HTTP
    // status.
    int status = 0;
    std::string body;
    httplib::Headers headers;

    // A missing header gives "(none)", which makes a failed comparison readable and differs from a
    // header that is present but empty.
    std::string Header(const char *name) const
    {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string("(none)") : found->second;
    }
};

// The page the API's own gates answer with. The 404 of the static files has another text and is
// written out where it is expected.
std::string DefaultPage(int status, const char *reason)
{
    return "<HTML><BODY><B>" + std::to_string(status) + " " + reason + "</B></BODY></HTML>";
}

// Holds the running server and the small world it serves: a public folder, two modules, the texts
// for replies and handlers with fixed results.
class WebApi : public ApiTest
{
protected:
    std::unique_ptr<TWebServ> server;
    Testing::FakeTray tray;
    // Known only once Start has bound the socket; clients read it from here, also after the server
    // is gone.
    std::uint16_t port = 0;

    // The server starts last, so no request can arrive before the files, settings and handlers it
    // reads are in place.
    void SetUp() override
    {
        ApiTest::SetUp();
        const QString system = root_dir + "/system/";
        // Mixes usable lines with odd ones: an extension in capitals, one with a leading dot, and
        // two lines with one half empty. Loading must still succeed, and index.html must be served
        // as text/html although the list says HTML.
        ASSERT_TRUE(
            WriteBytes(system + "mime.types", "HTML=text/html\ncss=text/css\n=bad\npng=\n.txt=text/plain\n"));
        ASSERT_TRUE(WriteBytes(system + "public_html/index.html", "<p>panel</p>"));
        ASSERT_TRUE(WriteBytes(system + "public_html/css/site.css", "p{}"));
        // Lies beside public_html, not in it. The cases that climb out of the folder aim at this
        // file.
        ASSERT_TRUE(WriteBytes(system + "secret.txt", "secret"));
        // A link inside the public folder whose target is outside it; a check of the request path
        // alone would not notice.
        QFile::link(system + "secret.txt", system + "public_html/escape.txt");

        TAssoc &general = (*App)["settings"]["general"];
        general.Add("api_domain", "corvane");
        general.Add("api_ip", "127.0.0.1");
        // The mixed case is deliberate: a request for php-8 has to come back as PHP-8, the
        // spelling of the tree.
        for (const char *name : {"PHP-8", "nginx"}) {
            (*App)["modules"].Add(name);
        }
        // The labels that appear in the expected bodies, such as "Reason: not running" or "Result:
        // ".
        TAssoc &lang = (*App)["lang"];
        for (const auto &[key, text] :
             std::initializer_list<std::pair<const char *, const char *>>{{"error", "Error"},
                                                                          {"warning", "Warning"},
                                                                          {"command", "Command"},
                                                                          {"module", "Module"},
                                                                          {"object", "Object"},
                                                                          {"exit_code", "Exit code"},
                                                                          {"reason", "Reason"},
                                                                          {"message", "Message"},
                                                                          {"conversion_result", "Result"}}) {
            lang.Add(key, text);
        }

        // Finishes in one pass: the result is the reply's text, and done and delete mark the entry
        // as complete. The second piece is the module in the tree's spelling, which the expected
        // body "status of PHP-8" shows.
        SetVerbHandler(ApiVerb::Status, [](std::int64_t, TAssoc &entry, const QStringList &pieces) {
            entry["result"].SetVal("status of " + pieces.at(1));
            entry["done"].SetVal(true);
            entry["delete"].SetVal(true);
        });
        // Sets nothing but the result, and the request is still answered: a listing's handler does
        // not have to mark the entry as done.
        SetVerbHandler(ApiVerb::Tasks, [](std::int64_t, TAssoc &entry, const QStringList &) {
            entry["result"].SetVal("task table");
        });
        // A listing that loses its result makes the reply step fail.
        SetVerbHandler(ApiVerb::Modules,
                       [](std::int64_t, TAssoc &entry, const QStringList &) { entry.Remove("result"); });
        // Puts the token into the JSON in small letters, so the expected *** proves that replies
        // are masked without regard to case.
        SetVerbHandler(ApiVerb::GetProjects, [](std::int64_t, TAssoc &entry, const QStringList &) {
            entry["result"].SetVal(R"({"cmd":"http://x/api/cmd/)" + api_hash.toLower() + R"(/on"})");
            entry["done"].SetVal(true);
            entry["delete"].SetVal(true);
        });

        server = std::make_unique<TWebServ>();
        ASSERT_EQ(server->LoadMimeTypes(system + "mime.types"), QString());
        ASSERT_EQ(server->Start("127.0.0.1", 0), QString());
        port = server->Port();
        ASSERT_NE(port, 0);
        // The origin check needs the real port, and that exists only after Start.
        general.Add("api_port", QString::number(port));
    }

    // The server stops first, so no request is running when its handlers are taken away. The
    // handlers are set through a free function and not held by the fixture, so they are emptied
    // here to keep them out of later tests.
    void TearDown() override
    {
        server.reset();
        for (const ApiVerb verb : {ApiVerb::Status, ApiVerb::Tasks, ApiVerb::Modules, ApiVerb::GetProjects}) {
            SetVerbHandler(verb, {});
        }
        ApiTest::TearDown();
    }

    // What the main tick does for this test: the dispatcher, and a module pass that starts "on"
    // commands and fails "off" commands with a warning.
    void Tick()
    {
        // Comes first, so a module entry that the dispatcher queues in this pass is already
        // handled by the loop below.
        ApiScheduler();
        for (const Variant &key : Queue().IntAscKeys()) {
            TAssoc &entry = Queue()[key];
            // Entries without a module are API requests, which belong to the dispatcher; those
            // marked for deletion were finished by an earlier tick.
            if (entry["module"].Val().ToString().isEmpty() || entry["delete"].Val().ToBool()) {
                continue;
            }
            // The profile is echoed to show how it was queued: /on/php-8/Dev has to give "started
            // dev".
            if (entry["command"].Val().ToString() == "on") {
                entry["result"].SetVal("started " + entry["profile"].Val().ToString());
            } else {
                // Filed under the entry's own key, so the waiting request finds it and answers
                // with the warning block instead of a result.
                Log::AddErr(key.ToInt64(), "PHP-8", "not running", "Stop failed", true, 259);
            }
            entry["done"].SetVal(true);
            entry["delete"].SetVal(true);
        }
    }

    // Sends one request and plays the main loop until its reply is there. With ticking off, events
    // are still served but the queue is not worked, so an entry stays as the request left it. A
    // method other than HEAD, POST or DELETE is sent as GET.
    Reply Send(const std::string &method, const std::string &target, httplib::Headers headers = {},
               bool ticking = true)
    {
        // Captures by reference, which holds because the function does not return before
        // future.get().
        auto future = std::async(std::launch::async, [&] {
            httplib::Client client("127.0.0.1", port);
            // Targets go out exactly as written; otherwise the client could encode a case such as
            // /%2E%2E/ again.
            client.set_url_encode(false);
            client.set_read_timeout(10);
            httplib::Result result = method == "HEAD" ? client.Head(target.c_str(), headers)
                                     : method == "POST"
                                         ? client.Post(target.c_str(), headers, "x", "text/plain")
                                     : method == "DELETE" ? client.Delete(target.c_str(), headers)
                                                          : client.Get(target.c_str(), headers);
            Reply reply;
            if (result) {
                reply = {result->status, result->body, result->headers};
            }
            return reply;
        });
        QElapsedTimer sinceTick;
        sinceTick.start();
        // Waits one millisecond at a time so that calls from the connection threads are served
        // quickly, while the dispatcher runs only every 30 ms.
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            QCoreApplication::processEvents();
            if (ticking && sinceTick.elapsed() >= 30) {
                Tick();
                sinceTick.restart();
            }
        }
        return future.get();
    }

    // Lists the queue by ascending key. A request has its text in Api and a module command its
    // name in module, so joining the two gives whichever is set: "status/PHP-8" or just "PHP-8".
    QStringList QueuedApis()
    {
        QStringList apis;
        for (const Variant &key : Queue().IntAscKeys()) {
            apis << Queue()[key]["Api"].Val().ToString() + Queue()[key]["module"].Val().ToString();
        }
        return apis;
    }
};

// One request and all it must cause: the status, the exact body and what it left in the queue.
struct RouteCase
{
    const char *name;
    std::string method;
    std::string target;
    httplib::Headers headers;
    int status;
    std::string body;
    const char *queued; // the Api texts (or module names) queued, joined by ","
    // Such a reply leaves its entry queued; a tick before the reply is read could already run it.
    bool answersAtOnce = false;
};

// An empty queued text is a check too: a refused request must not leave an entry behind.
TEST_F(WebApi, RoutesAnswerWithTheirStatusAndBody)
{
    const std::string api = "/api/cmd/" + T;
    const std::string crlf = "\r\n";
    // The yellow colour starts before the heading and is reset only after the message, so the
    // whole block is coloured. Tick's AddErr supplies the object, reason and message in it.
    const std::string warningBlock = crlf + "\x1b[93mWarning\r\n" +
                                     [] {
                                         std::string rule;
                                         // Appended one by one because the line character takes
                                         // several bytes in UTF-8, so the constructor that repeats
                                         // a single char cannot build the rule.
                                         for (int i = 0; i < 52; ++i) {
                                             rule += "\u2500";
                                         }
                                         return rule;
                                     }() +
                                     "\r\nCommand: cvn off PHP-8\r\nModule: PHP-8\r\nObject: "
                                     "PHP-8\r\nReason: not running\r\nMessage: Stop failed\x1b[0m\r\n";
    // Some rows only make sense together. The Origin with port 0 gets 403, while the header test
    // sends the real port and gets 200. The row with [::1] and corvane.local ends in 400, not 403:
    // it passes the origin check and fails only because no handler builds that list. The path of
    // 8000 letters is an ordinary 404; one of 10000 letters, in the last test, gets 414.
    const RouteCase cases[] = {
        {"POST is refused", "POST", api + "/tasks", {}, 405, DefaultPage(405, "Method not allowed"), ""},
        {"other methods are refused",
         "DELETE",
         "/index.html",
         {},
         405,
         DefaultPage(405, "Method not allowed"),
         ""},
        {"wrong token",
         "GET",
         "/api/cmd/" + T.substr(1) + "0/tasks",
         {},
         401,
         DefaultPage(401, "Unauthorized"),
         ""},
        {"wrong token before the piece after /api/",
         "GET",
         "/api/x/nottoken",
         {},
         401,
         DefaultPage(401, "Unauthorized"),
         ""},
        {"not cmd", "GET", "/api/x/" + T + "/tasks", {}, 400, DefaultPage(400, "Bad Request"), ""},
        {"no verb", "GET", api, {}, 400, DefaultPage(400, "Bad Request"), ""},
        {"unknown verb", "GET", api + "/dance", {}, 400, DefaultPage(400, "Bad Request"), ""},
        {"status, token and path in capitals",
         "GET",
         "/API/CMD/" + t + "/STATUS/php-8",
         {},
         200,
         crlf + "status of PHP-8" + crlf,
         "status/PHP-8"},
        {"status of no module", "GET", api + "/status/apache", {}, 400, DefaultPage(400, "Bad Request"), ""},
        {"on with a profile", "GET", api + "/on/php-8/Dev", {}, 200, crlf + "started dev" + crlf, "PHP-8"},
        {"a warning answers 500", "GET", api + "/off/PHP-8", {}, 500, warningBlock, "PHP-8"},
        {"off all at once", "GET", api + "/off/all", {}, 200, DefaultPage(200, "OK"), "OffAllModules", true},
        {"off without a module", "GET", api + "/off/", {}, 400, DefaultPage(400, "Bad Request"), ""},
        {"cli alone", "GET", api + "/cli", {}, 200, DefaultPage(200, "OK"), "DeriREV/-cli-", true},
        {"cli with too many pieces", "GET", api + "/cli/a/b", {}, 400, DefaultPage(400, "Bad Request"), ""},
        {"command",
         "GET",
         api + "/command/MenuCommand",
         {},
         200,
         DefaultPage(200, "OK"),
         "menucommand",
         true},
        {"a listing waits for its table",
         "GET",
         api + "/tasks",
         {},
         200,
         crlf + "task table" + crlf,
         "tasks"},
        {"a listing nobody builds", "GET", api + "/projects", {}, 400, DefaultPage(400, "Bad Request"), ""},
        {"HEAD waits like GET", "HEAD", api + "/status/nginx", {}, 200, "", "status/nginx"},
        {"to punycode",
         "GET",
         api + "/convert/b%C3%BCcher.test",
         {},
         200,
         "\r\nResult: xn--bcher-kva.test\r\n",
         ""},
        {"json list from the tool",
         "GET",
         "/GetProjects",
         {},
         200,
         R"({"cmd":"http://x/api/cmd/***/on"})",
         "/GetProjects"},
        {"json list from the panel",
         "GET",
         "/getprojects",
         {{"Origin", "http://corvane:" + std::to_string(0)}, {"Host", "corvane"}},
         403,
         DefaultPage(403, "Forbidden"),
         ""},
        {"json list from another site",
         "GET",
         "/getprojects",
         {{"Origin", "http://evil.example"}},
         403,
         DefaultPage(403, "Forbidden"),
         ""},
        {"json list under a foreign host name",
         "GET",
         "/getprojects",
         {{"Host", "evil.example"}},
         403,
         DefaultPage(403, "Forbidden"),
         ""},
        {"json list under the panel's other names",
         "GET",
         "/getmodules",
         {{"Host", "[::1]:" + std::to_string(port)},
          {"Origin", "http://corvane.local:" + std::to_string(port)}},
         400,
         DefaultPage(400, "Bad Request"),
         ""},
        {"a failing reply step answers 500 with its message",
         "GET",
         api + "/modules",
         {},
         500,
         "The key \"result\" does not exist!",
         "modules"},
        {"json list with a further piece",
         "GET",
         "/getprojects/x",
         {},
         400,
         DefaultPage(400, "Bad Request"),
         ""},
        {"index", "GET", "/", {}, 200, "<p>panel</p>", ""},
        {"style sheet", "GET", "/css/site.css", {}, 200, "p{}", ""},
        {"HEAD of a file", "HEAD", "/css/site.css", {}, 200, "", ""},
        {"climbing out",
         "GET",
         "/../secret.txt",
         {},
         404,
         "<html><body><b>404 NOT FOUND</b></body></html>",
         ""},
        {"climbing out, encoded",
         "GET",
         "/%2E%2E/secret.txt",
         {},
         404,
         "<html><body><b>404 NOT FOUND</b></body></html>",
         ""},
        {"a link out of the folder",
         "GET",
         "/escape.txt",
         {},
         404,
         "<html><body><b>404 NOT FOUND</b></body></html>",
         ""},
        {"the longest path the server takes",
         "GET",
         "/" + std::string(8000, 'a'),
         {},
         404,
         "<html><body><b>404 NOT FOUND</b></body></html>",
         ""},
        {"a folder", "GET", "/css", {}, 404, "<html><body><b>404 NOT FOUND</b></body></html>", ""},
    };
    for (const RouteCase &c : cases) {
        // Each case starts with an empty queue, so an entry of the case before cannot appear in
        // its list.
        Queue().Clear();
        // For a reply that comes at once the dispatcher stands still, otherwise it might already
        // have replaced the entry that the queue check below looks for.
        Reply reply = Send(c.method, c.target, c.headers, !c.answersAtOnce);
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.body, c.body) << c.name;
        // Checked for every row, so refusals and static files carry the header as well as API
        // replies.
        EXPECT_EQ(reply.Header("Server"), "Corvane") << c.name;
        EXPECT_EQ(QueuedApis().join(','), QString::fromUtf8(c.queued)) << c.name;
    }
}

TEST_F(WebApi, ConvertAnswersEveryNameWithoutTheMainThread)
{
    // The main thread serves no event while the replies come: convert must not wait for it.
    httplib::Client client("127.0.0.1", port);
    client.set_url_encode(false);
    client.set_read_timeout(60);
    for (const IdnCase &c : IdnCases) {
        // The client's own encoding is off, so the name is percent-encoded here, from its UTF-8
        // bytes.
        const std::string target =
            "/api/cmd/" + T + "/convert/" + c.name.toUtf8().toPercentEncoding().toStdString();
        auto reply = std::async(std::launch::async, [&] { return client.Get(target.c_str()); });
        // A plain wait that serves no events: if convert needed this thread, the future could not
        // become ready. When the check fails, leaving the scope still waits for the client,
        // because the destructor of a future from std::async blocks until its task ends.
        ASSERT_EQ(reply.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.what;
        const httplib::Result result = reply.get();
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, 200) << c.what;
        EXPECT_EQ(QString::fromStdString(result->body), "\r\nResult: " + c.converted + "\r\n") << c.what;
    }
}

TEST_F(WebApi, HeadersOfApiRepliesAndStaticFiles)
{
    const Reply status = Send("GET", "/api/cmd/" + T + "/status/nginx");
    EXPECT_EQ(status.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(status.Header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(status.Header("Timing-Allow-Origin"), "*");
    EXPECT_EQ(status.Header("Referrer-Policy"), "strict-origin-when-cross-origin");
    EXPECT_EQ(status.Header("X-Content-Type-Options"), "nosniff");

    // Host and Origin both name the panel with the server's real port, which is what lets a
    // browser page read the list.
    const Reply json = Send(
        "GET", "/getprojects",
        {{"Origin", "http://corvane:" + std::to_string(port)}, {"Host", "corvane:" + std::to_string(port)}});
    EXPECT_EQ(json.status, 200);
    EXPECT_EQ(json.Header("Content-Type"), "application/json; charset=utf-8");

    // The index must be asked for again each time, while the other files may be kept for 86400
    // seconds, which is one day.
    const Reply index = Send("GET", "/");
    EXPECT_EQ(index.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(index.Header("Content-Type"), "text/html; charset=utf-8");
    // HEAD has no body but must carry the same headers a GET would get.
    const Reply css = Send("HEAD", "/css/site.css");
    EXPECT_EQ(css.Header("Cache-Control"), "max-age=86400");
    EXPECT_EQ(css.Header("Content-Type"), "text/css; charset=utf-8");
    EXPECT_NE(css.Header("Last-Modified").find(" GMT"), std::string::npos);
    // The 404 page has fixed text, so its type comes without the charset that served files have.
    const Reply missing = Send("GET", "/nothing.html");
    EXPECT_EQ(missing.Header("Cache-Control"), "max-age=86400");
    EXPECT_EQ(missing.Header("Content-Type"), "text/html");
}

// Walks through the two states in which requests are turned away, and checks after each that
// nothing was queued.
TEST_F(WebApi, BeforeStartOnlyTheStartCheckIsServedAndWhileStoppingNothing)
{
    Started = false;
    Reply reply = Send("GET", "/api/cmd/" + T + "/tasks");
    EXPECT_EQ(reply.status, 503) << "a request that is not carried out is not answered as a success";
    EXPECT_EQ(reply.body, DefaultPage(503, "Service Unavailable"));
    EXPECT_EQ(reply.Header("Retry-After"), "1");
    // DELETE gets 503 here and not 405, so the start gate comes before the method gate.
    EXPECT_EQ(Send("DELETE", "/api/cmd/" + T + "/tasks").status, 503);
    EXPECT_FALSE(Checked);
    // The query is added to show that the path alone decides. This request is the one that sets
    // Checked, which was still false after the refused ones.
    reply = Send("GET", "/bin/cvn-StartCheck?x=1");
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(Checked);
    EXPECT_EQ(Queue().Count(), 0);

    // Started is set again so that the 503 below can come only from RunState.
    Started = true;
    RunState = RestartRequested;
    reply = Send("GET", "/api/cmd/" + T + "/tasks");
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.body, DefaultPage(503, "Service Unavailable"));
    EXPECT_EQ(Queue().Count(), 0);
}

// Covers the three places where the token reaches the log: the target of an answered request, its
// Referer, and the target of a refused one.
TEST_F(WebApi, TheApiLogNeverShowsTheToken)
{
    const QString logPath = root_dir + "/api.log";
    ASSERT_EQ(Log::WebLogger.Open(logPath, Platform::LockedOpenMode::Empty), QString());
    Send("GET", "/api/cmd/" + t + "/status/nginx", {{"Referer", "http://x/api/cmd/" + T + "/"}});
    Send("DELETE", "/api/cmd/" + T + "/x");
    // Closed before reading, so the file holds all that was logged.
    Log::WebLogger.Close();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // Two masks come from the first request, its target and its Referer, and one from the DELETE.
    EXPECT_EQ(text.count("/api/cmd/***/"), 3) << text.constData();
    // The text is raised to capitals first, so the token in small letters, as the first request
    // sent it, would be found too.
    EXPECT_FALSE(text.toUpper().contains(TestToken.toLatin1()));
}

TEST_F(WebApi, TheApiLogHasEachRequestOnceItIsAnsweredWhileTheLogStaysOpen)
{
    const QString logPath = root_dir + "/api.log";
    ASSERT_EQ(Log::WebLogger.Open(logPath, Platform::LockedOpenMode::Empty), QString());
    for (const char *name : {"first.test", "second.test"}) {
        ASSERT_EQ(Send("GET", "/api/cmd/" + T + "/convert/" + name).status, 200) << name;
        QElapsedTimer waited;
        waited.start();
        // The client may have its reply before the line is in the file, so the test polls. The
        // loop serves no events, which means the writing must not depend on the main thread.
        while (!ReadBytes(logPath).contains(name) && waited.elapsed() < 30000) {
            QThread::msleep(1);
        }
        EXPECT_TRUE(ReadBytes(logPath).contains(name)) << name << " was not written while the log is open";
    }
    Log::WebLogger.Close();
}

// Exit has two steps: the request changes RunState and clears the tray menu, but its reply is held
// back until can_exit is set.
TEST_F(WebApi, ExitEmptiesTheMenuAndAnswersOnceTheProgramMayExit)
{
    auto future = std::async(std::launch::async, [&] {
        httplib::Client client("127.0.0.1", port);
        auto result = client.Get(("/api/cmd/" + T + "/exit").c_str());
        return result ? result->status : 0;
    });
    // Only events are served here, no dispatcher pass: exit reaches the main thread as a call and
    // not through the queue.
    while (RunState == Running) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(RunState, ExitRequested);
    EXPECT_EQ(tray.clears, 1);
    // A timeout is the wanted result: RunState has already changed, yet the client must still be
    // without an answer.
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    can_exit = true;
    // Goes on serving events, which the held request needs to end, and returns the client's
    // status.
    EXPECT_EQ(ServeMainUntil(future), 200);
}

// Runs its step when a queued call reaches the application object, before the call runs.
class BeforeQueuedCall : public QObject
{
public:
    // Only stores the step. The test installs the filter on the application object and takes it
    // off again before this object goes out of scope.
    explicit BeforeQueuedCall(std::function<void()> step) : fStep(std::move(step)) {}

protected:
    // A filter on the application sees the events of all objects in the main thread, so the target
    // is compared first. MetaCall is the event Qt uses to deliver a queued call.
    bool eventFilter(QObject *target, QEvent *event) override
    {
        if (target == QCoreApplication::instance() && event->type() == QEvent::MetaCall && fStep) {
            // The step is moved out before it runs, so it happens once, even if events are
            // delivered again while it is running.
            std::exchange(fStep, {})();
        }
        // False lets the event through, so the call that was waiting still runs after the step.
        return false;
    }

private:
    std::function<void()> fStep;
};

TEST_F(WebApi, StoppingDoesNotWaitForARequestThatWaitsForTheMainThread)
{
    // An entry handed off and never finished keeps its request polling the main thread.
    SetVerbHandler(ApiVerb::Status,
                   [](std::int64_t, TAssoc &entry, const QStringList &) { entry["done"].SetVal(true); });
    // The long read timeout tells the two outcomes apart: a stop that waited for this client would
    // take far more than the 10 seconds allowed below.
    auto future = std::async(std::launch::async, [&] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(60);
        auto result = client.Get(("/api/cmd/" + T + "/status/nginx").c_str());
        return result ? result->status : 0;
    });
    // The count is tested first, so Entry(1) is read only once the request has queued something.
    // After this loop the entry is done but never finished, which keeps the request polling.
    while (Queue().Count() == 0 || !Entry(1)["done"].Val().ToBool()) {
        QCoreApplication::processEvents();
        ApiScheduler();
    }
    // The request's next poll waits for the main thread; the server stops right then.
    qint64 stoppedInMs = -1;
    // Runs inside the event loop at the moment the request's call is waiting to be delivered,
    // which is the point where a stop and a request could wait for each other.
    BeforeQueuedCall stop([&] {
        QElapsedTimer stopping;
        stopping.start();
        server.reset();
        stoppedInMs = stopping.elapsed();
    });
    QCoreApplication::instance()->installEventFilter(&stop);
    // Serves the events that set off the step and then the rest of the request, until the client
    // has its answer.
    const int status = ServeMainUntil(future);
    QCoreApplication::instance()->removeEventFilter(&stop);
    // The initial -1 would still be there if no queued call had arrived, and the time limit below
    // would then pass without testing anything.
    ASSERT_GE(stoppedInMs, 0);
    EXPECT_LT(stoppedInMs, 10000) << "far below the client's 60 s: the stop did not wait for the request";
    EXPECT_EQ(status, 400) << "the request ends with the stop, answered";
}

} // namespace

namespace {

// The client stays open and silent after its first request, so one connection is still alive when
// the server stops.
TEST_F(WebApi, AnIdleKeptAliveConnectionDoesNotHoldTheStopUp)
{
    httplib::Client idle("127.0.0.1", port);
    idle.set_keep_alive(true);
    ASSERT_EQ(idle.Get("/index.html")->status, 200);
    QElapsedTimer stopping;
    stopping.start();
    // TearDown resets the pointer again, which does nothing once it is empty.
    server.reset();
    EXPECT_LT(stopping.elapsed(), 1000);
}

// A second server beside the fixture's own one, reading the same public folder, so the same page
// proves that the IPv6 socket really serves.
TEST_F(WebApi, AnIPv6AddressGetsAnIPv6Binding)
{
    TWebServ v6;
    ASSERT_EQ(v6.Start("::1", 0), QString());
    httplib::Client client("::1", v6.Port());
    const auto reply = client.Get("/index.html");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "<p>panel</p>");
}

// The fixture's server already holds the port. Start has to return the error as text and leave the
// second server inactive.
TEST_F(WebApi, APortInUseIsReported)
{
    TWebServ second;
    const QString error = second.Start("127.0.0.1", port);
    EXPECT_TRUE(error.contains("in use")) << error.toStdString();
    EXPECT_FALSE(second.Active());
}

} // namespace

namespace {

using namespace std::chrono_literals;

// Fills the server with silent connections in two steps and then demands quick answers for
// newcomers.
TEST_F(WebApi, IdleAndSlowClientsLeaveTheConnectionThreadsToOthers)
{
    THostileClients hostile("127.0.0.1", port, 100, 50);
    // The load has to be in place first, or the requests below would meet an idle server.
    ASSERT_TRUE(hostile.WaitUntilConnected(30s));
    // Convert is answered without the main thread, so a slow reply can only come from a lack of
    // connection threads.
    const std::string convert = "/api/cmd/" + T + "/convert/b%C3%BCcher.test";
    // Kept-alive clients, more than there are threads, that asked once and then say nothing.
    std::vector<std::unique_ptr<httplib::Client>> keptAlive;
    // The clients are kept in the vector, so their connections stay open for the rest of the test.
    for (int i = 0; i < 24; ++i) {
        keptAlive.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
        keptAlive.back()->set_keep_alive(true);
        keptAlive.back()->set_read_timeout(60);
        const auto result = keptAlive.back()->Get(convert.c_str());
        ASSERT_TRUE(result && result->status == 200) << "kept-alive client " << i;
    }
    // Each round uses a new client and so a new connection, with one second for every step: a
    // single request that got lucky would prove little.
    for (int i = 0; i < 20; ++i) {
        auto future = std::async(std::launch::async, [&] {
            httplib::Client client("127.0.0.1", port);
            client.set_connection_timeout(1);
            client.set_read_timeout(1);
            client.set_write_timeout(1);
            const auto result = client.Get(convert.c_str());
            return result ? Reply{result->status, result->body, result->headers} : Reply{};
        });
        const Reply reply = ServeMainUntil(future);
        ASSERT_EQ(reply.status, 200) << "request " << i << " was not answered within a second";
        EXPECT_EQ(reply.body, "\r\nResult: xn--bcher-kva.test\r\n");
    }
    // The gates still work under this load: a wrong token is refused, not merely left without an
    // answer.
    EXPECT_EQ(Send("GET", "/api/cmd/" + std::string(64, 'A') + "/convert/x").status, 401);
}

TEST_F(WebApi, AClientThatSendsNothingOrNeverEndsItsHeadIsDropped)
{
    THostileClients hostile("127.0.0.1", port, 1, 1, 100ms);
    QElapsedTimer waited;
    waited.start();
    // Both counters must move, since a silent client and one that keeps sending are dropped for
    // different reasons. Sleeping without serving events is enough because the server drops them
    // on its own threads.
    while ((hostile.IdleDrops() == 0 || hostile.SlowDrops() == 0) && waited.elapsed() < 60000) {
        QThread::msleep(20);
    }
    EXPECT_GT(hostile.IdleDrops(), 0);
    EXPECT_GT(hostile.SlowDrops(), 0) << "a head sent byte by byte has a deadline of its own";
}

// Sends the pieces on one connection, a little apart, and reads until the server closes it.
std::string Exchange(std::uint16_t port, const std::vector<std::string> &pieces)
{
    // A bare socket, because an HTTP client would send neither a broken request line nor a head
    // cut at a chosen byte.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // Limits each recv to 30 seconds. If the server never closes, the loop ends on the error and
    // returns what has come so far.
    const timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string reply;
    // A failed connection gives an empty string, which the caller sees as a missing reply.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        for (const std::string &piece : pieces) {
            // The pause makes it likely that the server reads each piece separately; TCP itself
            // keeps no borders between writes.
            QThread::msleep(50);
            // The server may refuse and close before the last piece. MSG_NOSIGNAL turns that into
            // an error return instead of a signal that would end the test program, and what was
            // already answered is still read.
            if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) != ssize_t(piece.size())) {
                break;
            }
        }
        char buffer[4096];
        // Ends when the server closes, so the last request of a case has to ask for Connection:
        // close, or the loop runs into the time limit.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            reply.append(buffer, size_t(n));
        }
    }
    ::close(fd);
    return reply;
}

// Looks at raw replies, so the status line counts too. No events are served during an exchange, so
// these answers must not need the main thread.
TEST_F(WebApi, HeadsInPiecesPipelinedRequestsLateBodiesAndRefusedRequestsAreAnswered)
{
    const struct
    {
        const char *name;
        std::vector<std::string> pieces;
        std::vector<std::string> replies; // in this order
    } cases[] = {
        {"a head in pieces",
         {"GET /index.html HT", "TP/1.1\r\nHost: corvane\r\nConnection: cl", "ose\r\n", "\r\n"},
         {"HTTP/1.1 200 OK\r\n", "<p>panel</p>"}},
        {"two requests in one write",
         {"GET /index.html HTTP/1.1\r\nHost: corvane\r\n\r\n"
          "GET /css/site.css HTTP/1.1\r\nHost: corvane\r\nConnection: close\r\n\r\n"},
         {"<p>panel</p>", "HTTP/1.1 200 OK\r\n", "p{}"}},
        {"a kept-alive connection's second request",
         {"GET /index.html HTTP/1.1\r\nHost: corvane\r\n\r\n",
          "GET /css/site.css HTTP/1.1\r\nHost: corvane\r\nConnection: close\r\n\r\n"},
         {"<p>panel</p>", "HTTP/1.1 200 OK\r\n", "p{}"}},
        {"a body after its head",
         {"POST /index.html HTTP/1.1\r\nHost: corvane\r\nContent-Length: 5\r\nConnection: close\r\n\r\n",
          "he", "llo"},
         {"HTTP/1.1 405 Method Not Allowed\r\n"}},
        {"a request line the library refuses",
         {"GET\r\nHost: corvane\r\nConnection: close\r\n\r\n"},
         {"HTTP/1.1 400 Bad Request\r\n", DefaultPage(400, "Bad Request")}},
        {"a target longer than the library takes",
         {"GET /" + std::string(10000, 'a') + " HTTP/1.1\r\nHost: corvane\r\nConnection: close\r\n\r\n"},
         {"HTTP/1.1 414 URI Too Long\r\n", DefaultPage(414, "URI Too Long")}},
    };
    for (const auto &c : cases) {
        const std::string reply = Exchange(port, c.pieces);
        std::size_t at = 0;
        // The search goes on from the last match, which makes the order count: after
        // "<p>panel</p>" the next "HTTP/1.1 200 OK" can only be the second reply's status line.
        for (const std::string &part : c.replies) {
            at = reply.find(part, at);
            ASSERT_NE(at, std::string::npos) << c.name << ": no " << part << " in\n" << reply;
        }
    }
}

} // namespace
