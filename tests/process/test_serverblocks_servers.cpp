// The generated server blocks against the web servers themselves: each server's own check accepts a
// minimal module configuration around the blocks of the worked examples and of a project whose
// variables hold quotes, backslashes, braces and spaces, and those values reach the server unchanged
// (Caddy's adapted configuration; the FastCGI parameters that nginx and Apache send to a backend).

#include "serverblockfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace ServerBlocksTest;
using namespace std::chrono_literals;

namespace {

using Params = QMap<QByteArray, QByteArray>;

// Values that break or alter an unescaped configuration line of each server.
const QList<QPair<QString, QString>> HostileEnvs = {
    {"APP_SPACE", "local dev"},   {"APP_INJECT", "x\"; include /etc/shadow; #"},
    {"APP_SLASH", "a\\b\\\\c\\"}, {"APP_BRACE", "{brace} }{"},
    {"APP_TICK", "`tick` it"},    {"APP_PLAIN", "local"},
};
// What Apache's expression strings (of ProxyFCGISetEnvIf) would read as variables, references and
// escapes.
const QList<QPair<QString, QString>> ApacheEnvs =
    HostileEnvs + QList<QPair<QString, QString>>{
                      {"APP_PERCENT", "100%{HTTP_HOST} $1 \\1 \x41"},
                      {"APP_TAB", "a\tb"},
                  };

// Keeps standard output on its own next to the combined text, because the Caddy test parses the
// output as JSON while failure messages want the error output as well.
struct Outcome
{
    int exitCode = -1;
    QByteArray out;
    QByteArray output; // standard output, then error output
};

// Builds the environment from nothing, so no variable of the person or job running the tests
// reaches a server. HOME and both XDG folders lie under the given folder, which keeps the state
// that Caddy stores there inside the test's own tree.
QProcessEnvironment CleanEnvironment(const QString &home)
{
    QProcessEnvironment env;
    env.insert("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    return env;
}

// Runs the program; its standard output, then its error output.
Outcome Execute(const QString &program, const QStringList &arguments, const QString &home)
{
    QProcess process;
    process.setProcessEnvironment(CleanEnvironment(home));
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        process.kill();
    // The two channels are read apart. Mixing them would put log lines into the text that is later
    // parsed as JSON.
    const QByteArray out = process.readAllStandardOutput();
    return {process.exitCode(), out, out + process.readAllStandardError()};
}

// Opens a TCP socket that either listens on the address or is connected to it. The address has to
// be dotted IPv4 text, since both the family and inet_pton are AF_INET. The caller owns the
// returned descriptor; -1 means that binding, listening or connecting failed and nothing is left
// open.
int Socket(const QString &address, quint16 port, bool listening)
{
    // Close-on-exec matters because the server process is started while the backend's listening
    // socket is open. An inherited copy would keep the port taken after the test closes its own.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    inet_pton(AF_INET, address.toLatin1().constData(), &where.sin_addr);
    const auto *at = reinterpret_cast<const sockaddr *>(&where);
    const bool ok = listening ? bind(fd, at, sizeof where) == 0 && listen(fd, 4) == 0
                              : connect(fd, at, sizeof where) == 0;
    if (!ok) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads what is there within the time left; false at the end of the stream or when time is up.
bool ReadSome(int fd, QByteArray &into, std::chrono::steady_clock::time_point deadline)
{
    // The remaining time is worked out anew from a fixed deadline, so a loop of calls shares one
    // time budget instead of restarting it with each read.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // The check for no time left must come before poll, which takes a negative timeout as "wait
    // for ever". A poll result of 0 is a timeout and a negative one an error; both end the
    // reading.
    if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
        return false;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // 0 is the end of the stream and a negative count an error; callers do not tell them apart.
    if (n <= 0)
        return false;
    into.append(buffer, n);
    return true;
}

// The name-value pairs of a FastCGI PARAMS stream.
Params ParsePairs(const QByteArray &stream)
{
    Params params;
    qsizetype at = 0;
    // Reads one length and moves past it. A first byte below 128 is the length itself; otherwise
    // four bytes hold it, highest first, with the top bit masked off. So the bytes 80 00 01 2C
    // (hex) give 300.
    auto length = [&]() -> qsizetype {
        const auto first = quint8(stream[at]);
        if (first < 128)
            return ++at, first;
        const qsizetype value = ((first & 0x7F) << 24) | (quint8(stream[at + 1]) << 16) |
                                (quint8(stream[at + 2]) << 8) | quint8(stream[at + 3]);
        at += 4;
        return value;
    };
    while (at < stream.size()) {
        // Both lengths stand before the two texts, and separate statements fix the order in which
        // they are read. For the bytes 9, 5, "APP_PLAINlocal", the position goes from 0 to 2, the
        // name is the 9 bytes from there, the value the next 5, and the position ends at 16.
        const qsizetype name = length();
        const qsizetype value = length();
        // A name that is sent twice keeps its last value, as insert replaces an existing entry.
        params.insert(stream.mid(at, name), stream.mid(at + name, value));
        at += name + value;
    }
    return params;
}

// A FastCGI backend that takes one request and keeps its parameters.
class ParamsBackend
{
public:
    // The socket listens before the constructor returns, so a server started afterwards can
    // connect at once, even if the thread has not reached its poll yet. Failure to bind shows only
    // through Listening().
    ParamsBackend(const QString &address, quint16 port) : fListen(Socket(address, port, true))
    {
        fThread = std::thread([this] { Serve(); });
    }
    ~ParamsBackend()
    {
        // The join has to precede the close, because Serve still polls and accepts on this
        // descriptor. If no server connects, it waits until Serve's 30 seconds have run out.
        fThread.join();
        close(fListen);
    }
    bool Listening() const { return fListen >= 0; }
    // Waits for Serve to finish and then parses what it kept. The join is also what makes reading
    // fParams from this thread correct without a lock.
    Params Received()
    {
        fThread.join();
        // A joined thread cannot be joined again, which the destructor would try. The empty thread
        // gives it something to join.
        fThread = std::thread([] {});
        return ParsePairs(fParams);
    }

private:
    // Runs on the backend's thread: accepts one connection, collects its PARAMS stream and hangs
    // up without a reply. When nothing connects, or the stream breaks off early, fParams stays
    // empty and the comparison of the values fails.
    void Serve()
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        pollfd p{fListen, POLLIN, 0};
        if (fListen < 0 || poll(&p, 1, 30000) <= 0)
            return;
        const int fd = accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
        QByteArray bytes;
        // Every round parses all the bytes from the start again with fresh variables, so a record
        // cut off by a read needs no saved state. The loop ends once the parameters are complete
        // or no more data comes.
        for (;;) {
            // Records: version, type, id (2), content length (2), padding, reserved.
            qsizetype at = 0;
            QByteArray params;
            bool ended = false;
            while (bytes.size() - at >= 8) {
                const int type = quint8(bytes[at + 1]);
                const int content = (quint8(bytes[at + 4]) << 8) | quint8(bytes[at + 5]);
                const int padding = quint8(bytes[at + 6]);
                // A record counts only when it has fully arrived. With 300 bytes of content and 4
                // of padding, 312 bytes must be there; otherwise the loop stops and more is read.
                if (bytes.size() - at < 8 + content + padding)
                    break;
                // Type 4 is PARAMS, and an empty record of that type closes the stream. Its
                // content may be spread over several records, even in the middle of a pair, so the
                // pieces are joined here and parsed only afterwards.
                if (type == 4 && content == 0)
                    ended = true;
                if (type == 4)
                    params += bytes.mid(at + 8, content);
                at += 8 + content + padding;
            }
            if (ended) {
                fParams = params;
                break;
            }
            if (!ReadSome(fd, bytes, deadline))
                break;
        }
        // Closing without an answer is what makes the server give up on the backend and reply to
        // the client, which lets Request return.
        close(fd);
    }

    int fListen;
    QByteArray fParams;
    std::thread fThread;
};

// Sends one request and waits for the answer (the server's 502 once the backend hung up).
void Request(const QString &address, quint16 port, const QString &host)
{
    // One deadline covers both the attempts to connect and the reading of the answer.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    int fd = -1;
    // The server process has started but may not listen yet, so refused connections are tried
    // again every 50 ms.
    while ((fd = Socket(address, port, false)) < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    // A failed assertion leaves only this function; the calling helper goes on, collects the
    // backend's parameters and stops the server.
    ASSERT_GE(fd, 0) << "the server never listened";
    // The Host header selects the domain's block. With HTTP/1.0 and no keep-alive the server
    // closes the connection after its answer, which ends the read loop below. The path matches the
    // one that the Apache test's ProxyPass forwards.
    const QByteArray request = "GET /index.php HTTP/1.0\r\nHost: " + host.toLatin1() + "\r\n\r\n";
    ASSERT_EQ(write(fd, request.constData(), size_t(request.size())), request.size());
    QByteArray answer;
    // The answer's content does not matter; reading to the end only waits until the server is done
    // with the request.
    while (ReadSome(fd, answer, deadline)) {
    }
    close(fd);
}

// The first "env" object of the adapted configuration (the FastCGI transport of the PHP domain).
QJsonObject EnvOf(const QJsonValue &value)
{
    // Searches depth first and returns the first "env" object that is not empty. An empty result
    // stands for "not found", so the search then moves on to the next item.
    if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            if (const QJsonObject env = EnvOf(item); !env.isEmpty())
                return env;
    }
    if (!value.isObject())
        return {};
    const QJsonObject object = value.toObject();
    if (object.value("env").isObject())
        return object.value("env").toObject();
    for (const QJsonValue &item : object)
        if (const QJsonObject env = EnvOf(item); !env.isEmpty())
            return env;
    return {};
}

// Gives each test its own loopback address and a run of four ports: HTTP on port, HTTPS on port +
// 1, the FastCGI backend on port + 2 and the proxy domain's backend on port + 3. The helpers rely
// on these offsets, so change them together.
class HostServers : public ServerBlockFixture
{
protected:
    QString address;
    quint16 port = 0;

    void SetUp() override
    {
        ServerBlockFixture::SetUp();
#ifdef __SANITIZE_THREAD__
        // The skip returns from SetUp, and the test body does not run.
        GTEST_SKIP() << "the servers run through Qt's process start, which breaks the sanitizer's state";
#endif
        auto *random = QRandomGenerator::global();
        address = QString("127.%1.%2.1").arg(random->bounded(20, 250)).arg(random->bounded(1, 250));
        // The upper bound is exclusive, so port + 3 is at most 50002 and fits into 16 bits.
        port = quint16(random->bounded(20000, 50000));
        task.in.http_port = QString::number(port);
        task.in.https_port = QString::number(port + 1);
        task.in.ssl_auto_cert = true;
    }

    // Copies the same test certificate and key into the folder, whatever the domain. The
    // assertions need a function returning void, and a failure leaves only this helper.
    void InstallCertificate(const QString &folder)
    {
        for (const char *name : {"cert.crt", "cert.key"})
            ASSERT_TRUE(WriteBytes(
                folder + "/" + name,
                ReadBytes(ProjectsTest::SourceDir() + "/tests/process/data/" + QLatin1String(name))));
    }
    static QByteArray ReadBytes(const QString &path)
    {
        return ProjectsTest::ReadBytes(path);
    }

    // The server's own check accepts the configuration; run with it, the server sends the variables of
    // alpha.test to its FastCGI backend unchanged.
    void CheckServeAndCompare(const QString &program, const QStringList &args, const QStringList &runOnly,
                              const QString &text, const QList<QPair<QString, QString>> &envs)
    {
        // Both nginx and Apache take -t as "check the configuration and exit", so the same
        // arguments serve the check and the real run.
        const Outcome check = Execute(program, QStringList{"-t"} + args, root);
        ASSERT_EQ(check.exitCode, 0) << check.output.data() << text.toStdString();

        // The port must equal the one that AddDomains gives to the PHP engine. The backend is
        // declared before the server process, so on an early return the process is destroyed first
        // and the backend after it.
        ParamsBackend backend(address, quint16(port + 2));
        ASSERT_TRUE(backend.Listening());
        QProcess server;
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.setProcessEnvironment(CleanEnvironment(root));
        // runOnly holds arguments that matter only for the real run, such as the one that keeps
        // Apache in the foreground.
        server.start(program, args + runOnly);
        ASSERT_TRUE(server.waitForStarted());
        Request(address, port, "alpha.test");
        // Collected while the server still runs; by now the request has been answered or has timed
        // out.
        const Params params = backend.Received();
        server.terminate();
        server.waitForFinished(30000);
        // A variable that never arrived reads as an empty value and fails as well, since none of
        // the lists contains an empty value.
        for (const auto &[name, value] : envs)
            EXPECT_EQ(params.value(name.toUtf8()).toStdString(), value.toStdString()) << name.toStdString();
    }

    // A PHP domain with TLS, an alias and the variables, its backend on port + 2 of the address; a
    // static domain; a proxy domain with TLS whose backend is proxyBackend.
    void AddDomains(const QList<QPair<QString, QString>> &envs, const QString &proxyBackend)
    {
        AddDomain("static.test")["http_port"].SetVal(task.in.http_port);
        TAssoc &proxy = AddDomain("proxy.test");
        proxy["http_port"].SetVal(task.in.http_port);
        proxy["https_port"].SetVal(task.in.https_port);
        proxy["tls_enabled"].SetVal(true);
        proxy["backend_enabled"].SetVal(true);
        proxy["backend_ip"].SetVal(proxyBackend);
        // The tests start nothing on this port; proxy.test only has to get through the
        // configuration check.
        proxy["backend_port"].SetVal(QString::number(port + 3));
        for (const char *host : {"static.test", "proxy.test"}) {
            QDir().mkpath(root + "/home/" + host + "/public");
            InstallCertificate(root + "/data/ssl/projects/" + host);
        }
        AddPhp("php", address, QString::number(port + 2));
        TAssoc &domain = AddDomain("alpha.test");
        domain["php_engine"].SetVal("php");
        domain["tls_enabled"].SetVal(true);
        domain["http_port"].SetVal(task.in.http_port);
        domain["https_port"].SetVal(task.in.https_port);
        domain["host_aliases"].Add(0, "beta.alpha.test");
        QDir().mkpath(root + "/home/alpha.test/public");
        // Only alpha.test gets variables, so a value found in the adapted configuration or at the
        // backend belongs to this domain.
        for (const auto &[name, value] : envs)
            domain["envs"].Add(name, value);
        // The folder is named after the current module, so the module has to be set before this
        // call.
        InstallCertificate(root + "/data/ssl/modules/" + task.in.ModuleName);
        InstallCertificate(root + "/data/ssl/projects/alpha.test");
    }
};

// Starts no server: Caddy validates the file, then adapts it to JSON, and the values are compared
// there.
TEST_F(HostServers, CaddyValidatesTheBlocksAndAdaptsTheValuesUnchanged)
{
    SetModule("caddy", address);
    AddDomains(HostileEnvs, address);
    const QString conf = root + "/modules/caddy/Caddyfile";
    // The global options keep Caddy's storage in the test folder, and the host_ snippets are the
    // least that the generated blocks can import. In host_php the first argument picks the
    // domain's env_ snippet, and the next two are the backend's address and port.
    const QString text =
        "{\n\tadmin off\n\thttp_port " + task.in.http_port + "\n\thttps_port " + task.in.https_port +
        "\n\tauto_https disable_redirects\n\tskip_install_trust\n\tstorage file_system " + root +
        "/data/caddy\n}\n"
        "(host_default) {\n\trespond \"default\"\n}\n"
        "(host_static) {\n\tfile_server\n}\n"
        "(host_php) {\n\tphp_fastcgi {args.1}:{args.2} {\n\t\timport env_{args.0}\n\t}\n}\n"
        "(host_proxy) {\n\treverse_proxy {args.1}:{args.2}\n}\n" +
        Generated("{caddy_hosts}") + "\n";
    ASSERT_TRUE(WriteBytes(conf, text.toUtf8()));

    // Validation would also accept a domain that imports the wrong snippet, so the kind of each
    // block is checked in the text.
    ASSERT_TRUE(text.contains("    import host_proxy proxy.test " + address)) << text.toStdString();
    ASSERT_TRUE(text.contains("    import host_static static.test  ")) << text.toStdString();
    const QStringList args = {"--config", conf, "--adapter", "caddyfile"};
    const Outcome validate = Execute("caddy", QStringList{"validate"} + args, root);
    ASSERT_EQ(validate.exitCode, 0) << validate.output.data() << text.toStdString();
    const Outcome adapt = Execute("caddy", QStringList{"adapt"} + args, root);
    ASSERT_EQ(adapt.exitCode, 0) << adapt.output.data();
    ASSERT_TRUE(adapt.output.contains("\"env\"")) << adapt.output.data();
    // Parses standard output alone, as Caddy writes its log to the error output and those lines
    // would make the JSON invalid.
    const QJsonObject adapted = EnvOf(QJsonDocument::fromJson(adapt.out).object());
    for (const auto &[name, value] : HostileEnvs)
        EXPECT_EQ(adapted.value(name).toString().toStdString(), value.toStdString()) << name.toStdString();
}

// The proxy backend is an IPv6 address here, to cover the brackets nginx needs around it when a
// port follows.
TEST_F(HostServers, NginxChecksTheBlocksAndSendsTheValuesUnchanged)
{
    SetModule("nginx", address);
    AddDomains(HostileEnvs, "::1");
    const QString folder = root + "/modules/nginx";
    // The address and port come from variables that the generated server block sets. The file with
    // the domain's parameters is named outright, because nginx does not expand variables in
    // include.
    ASSERT_TRUE(WriteBytes(folder + "/conf/host_php.conf",
                           "    location / {\n        fastcgi_pass $backend_ip:$backend_port;\n"
                           "        include " +
                               folder.toUtf8() + "/conf/env/alpha.test.conf;\n    }\n"));
    ASSERT_TRUE(
        WriteBytes(folder + "/conf/host_proxy.conf",
                   "    location / {\n        proxy_pass http://$backend_ip:$backend_port;\n    }\n"));
    ASSERT_TRUE(WriteBytes(folder + "/conf/host_static.conf", "    location / {\n    }\n"));
    // nginx creates its log and pid files but not the folders above them, so these must exist
    // before the check.
    QDir().mkpath(root + "/logs/domains");
    QDir().mkpath(root + "/temp");
    QString temps;
    // Moves each temporary folder below the test root, since the built-in locations may not be
    // writable for the user running the tests. For "proxy" the line reads "proxy_temp_path", then
    // the root and "/temp/proxy".
    for (const char *kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        temps += QString("    %1_temp_path %2/temp/%1;\n").arg(kind, root);
    const QString conf = folder + "/nginx.conf";
    // "daemon off" keeps nginx as the very process that was started, so terminating it stops the
    // server. The {log_level} placeholder is filled in here, as nginx would reject it as a level.
    const QString text = "daemon off;\npid " + root + "/temp/nginx.pid;\nerror_log " + root +
                         "/logs/nginx.log warn;\nevents {\n}\nhttp {\n" + temps +
                         "    access_log off;\n    map $status $loggable {\n        default 1;\n    }\n" +
                         Generated("{nginx_hosts}").replace("{log_level}", "warn") + "\n}\n";
    ASSERT_TRUE(WriteBytes(conf, text.toUtf8()));

    ASSERT_TRUE(text.contains("    set $backend_ip              [::1];")) << text.toStdString();
    ASSERT_TRUE(text.contains("server_name                  static.test;")) << text.toStdString();
    CheckServeAndCompare("nginx", {"-p", folder, "-c", conf}, {}, text, HostileEnvs);
}

// Uses the longer list of values, because Apache's expression strings give a meaning to percent
// signs, dollar references and backslashes that the other two servers do not.
TEST_F(HostServers, ApacheChecksTheBlocksAndSendsTheValuesUnchanged)
{
    SetModule("apache", address);
    AddDomains(ApacheEnvs, "::1");
    const QString folder = root + "/modules/apache";
    const QString modules = "/usr/lib/apache2/modules/";
    QString loads;
    // Both placeholders %1 take the name, so "ssl" gives "LoadModule ssl_module
    // /usr/lib/apache2/modules/mod_ssl.so". The macro module is needed for the Macro and Use lines
    // themselves.
    for (const char *name :
         {"mpm_event", "macro", "proxy", "proxy_fcgi", "proxy_http", "ssl", "socache_shmcb", "authz_core"})
        loads += QString("LoadModule %1_module %2mod_%1.so\n").arg(name, modules);
    QDir().mkpath(root + "/temp/apache");
    QDir().mkpath(root + "/logs");
    // IncludeOptional lets a host go without an env or custom file, where a plain Include would
    // stop Apache with an error.
    const QString names = "    ServerName $host\n    ServerAlias $names\n    DocumentRoot \"$root\"\n"
                          "    IncludeOptional " +
                          folder + "/conf/env/$host.conf\n    IncludeOptional " + folder +
                          "/conf/custom/$host.conf\n";
    // $certline and $keyline stand alone on their lines, so the generated blocks must pass whole
    // directives and not just paths.
    const QString tls = "    SSLEngine on\n    $certline\n    $keyline\n";
    const QString php = "    ProxyPass \"/index.php\" \"fcgi://$ip:$port/\"\n";
    const QString proxy = "    ProxyPass \"/\" \"http://$ip:$port/\"\n";
    // Wraps a virtual host in a macro whose first four parameters are fixed. The extra ones start
    // with a space, so " $ip $port" gives "<Macro Host_PHP $host $endpoints $names $root $ip
    // $port>". Macro arguments go by position, so this order has to match the generated Use lines.
    const auto macro = [](const QString &name, const QString &parameters, const QString &body) {
        return "<Macro " + name + " $host $endpoints $names $root" + parameters +
               ">\n<VirtualHost $endpoints>\n" + body + "</VirtualHost>\n</Macro>\n";
    };
    const QString conf = folder + "/httpd.conf";
    // The order matters: the modules are loaded before the first Macro section, and every macro is
    // defined before the generated blocks that use it, which come last.
    const QString text =
        "ServerRoot " + folder + "\nDefaultRuntimeDir " + root + "/temp/apache\nPidFile " + root +
        "/temp/apache/httpd.pid\nMutex file:" + root + "/temp/apache\nErrorLog " + root +
        "/logs/apache.log\nUser nobody\nGroup nogroup\nServerName localhost\n" + loads +
        "<Macro Host_Default $endpoints>\n<VirtualHost $endpoints>\n    ServerName localhost\n    "
        "DocumentRoot " +
        root +
        "\n</VirtualHost>\n</Macro>\n"
        "<Macro Host_Default_SSL $endpoints $cert $key>\n<VirtualHost $endpoints>\n    ServerName localhost\n"
        "    SSLEngine on\n    SSLCertificateFile $cert\n    SSLCertificateKeyFile "
        "$key\n</VirtualHost>\n</Macro>\n" +
        macro("Host_Static", "", names) + macro("Host_Static_SSL", " $keyline $certline", tls + names) +
        macro("Host_PHP", " $ip $port", names + php) +
        macro("Host_PHP_SSL", " $keyline $certline $ip $port", tls + names + php) +
        macro("Host_Proxy", " $ip $port", names + proxy) +
        macro("Host_Proxy_SSL", " $keyline $certline $ip $port", tls + names + proxy) +
        Generated("{apache_hosts}") + "\n";
    ASSERT_TRUE(WriteBytes(conf, text.toUtf8()));

    ASSERT_TRUE(text.contains("Use Host_Proxy_SSL proxy.test")) << text.toStdString();
    ASSERT_TRUE(text.contains("\"[::1]\"")) << text.toStdString();
    ASSERT_TRUE(text.contains("Use Host_Static static.test")) << text.toStdString();
    // Without -DFOREGROUND Apache would detach, and terminating the started process would no
    // longer stop the server.
    CheckServeAndCompare("apache2", {"-d", folder, "-f", conf}, {"-DFOREGROUND"}, text, ApacheEnvs);
}

} // namespace
