// The server blocks are generated at every start of a web-server module, for every served domain: the
// three generators, each for a module serving 500 domains (PHP, static and proxy kinds, TLS on half of
// them, aliases and variables), per-host files and kind files included. Measured is a next start with
// nothing changed: the per-host files hold what is generated already.

#include "../../tests/projects/test_projectsapp.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "process/serverblocks.h"
#include "process/starttask.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

using namespace Tarn;

namespace {

std::shared_ptr<const TAssoc> Domains(const QString &root, const QString &module, int count)
{
    auto shared = std::make_shared<TAssoc>(false);
    TAssoc &domains = *shared;
    for (int i = 0; i < count; ++i) {
        const QString webhost = QStringLiteral("site%1.test").arg(i);
        TAssoc &domain = domains.Add(webhost);
        domain.Add("defected", false);
        domain.Add("project_enabled", true);
        domain.Add("http_engine", module);
        domain.Add("php_engine", i % 3 == 0 ? "php" : "");
        domain.Add("webhost", webhost);
        domain.Add("bind_ip", i % 10 == 0 ? "127.0.0.2" : "");
        domain.Add("http_port", "80");
        domain.Add("https_port", "443");
        domain.Add("tls_enabled", i % 2 == 0);
        domain.Add("host_aliases").Add(0, "www." + webhost);
        domain.Add("tls_cert_file", "");
        domain.Add("tls_key_file", "");
        domain.Add("base_dir", root + "/home/" + webhost);
        QDir().mkpath(root + "/home/" + webhost + "/.cvn"); // what makes the folder a project
        domain.Add("web_root", root + "/home/" + webhost + "/public");
        TAssoc &envs = domain.Add("envs");
        envs.Add("APP_ENV", "local");
        envs.Add("APP_NAME", "site " + QString::number(i));
        domain.Add("backend_enabled", i % 3 == 1);
        domain.Add("backend_ip", "127.0.0.1");
        domain.Add("backend_port", "3000");
    }
    return shared;
}

void BM_ServerBlocksOfThreeServers(benchmark::State &state)
{
    static int argc = 1;
    static char name[] = "bench_serverblocks";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    if (qEnvironmentVariableIsEmpty("CORVANE_SOURCE_DIR"))
        qputenv("CORVANE_SOURCE_DIR", CORVANE_SOURCE_DIR_DEFAULT);
    QTemporaryDir dir;
    const QString root = dir.path();
    Testing::TAppScope scope(root);
    if (!ProjectsTest::FillProjectsApp(root).isEmpty())
        state.SkipWithError("the language file of the installation could not be read");
    (*App)["modules_commands"].Add(7).Add("command", "on");
    TAssoc &php = (*App)["modules"].Add("php");
    php.Add("in_use", 0);
    php.Add("profile", "default");
    TAssoc &profile = php.Add("profiles").Add("default");
    profile.Add("ip", "127.0.0.3");
    profile.Add("port", "9000");
    // One module of each server, each serving its own 500 domains.
    const char *const servers[] = {"caddy", "nginx", "apache"};
    std::vector<Launcher::StartTaskRecord> tasks(3);
    for (int i = 0; i < 3; ++i) {
        const QString module = QString::fromLatin1(servers[i]);
        const QString conf = root + "/modules/" + module + "/conf/";
        for (const char *folder : {"env", "custom"})
            QDir().mkpath(conf + folder);
        for (const char *kind : {"host_static.conf", "host_php.conf", "host_proxy.conf"}) {
            QFile file(conf + kind);
            file.open(QIODevice::WriteOnly);
            file.write("    location / {\n        index index.html;\n    }\n");
        }
        Launcher::StartTaskRecord &task = tasks[size_t(i)];
        task.in.ModuleName = module;
        task.in.domain_pattern = (*App)["const"]["domain_pattern"].Val().ToString();
        task.in.profile = "default";
        task.in.root_dir = root;
        task.in.CmdNum = 7;
        task.in.ip = "127.0.0.1";
        task.in.http_port = "80";
        task.in.https_port = "443";
        task.in.ssl_auto_cert = true;
        task.in.domains = Domains(root, module, int(state.range(0)));
        Launcher::CollectAddresses(task);
    }

    const auto generate = [&] {
        for (int i = 0; i < 3; ++i) {
            Launcher::ServerBlockFile file;
            file.separator = "/";
            file.encoding = "utf-8";
            file.certFile = root + "/data/ssl/modules/" + servers[i] + "/cert.crt";
            file.keyFile = root + "/data/ssl/modules/" + servers[i] + "/cert.key";
            QString text = u'{' + QLatin1String(servers[i]) + QStringLiteral("_hosts}");
            if (!Launcher::FillServerBlocks(tasks[size_t(i)], file, text))
                state.SkipWithError("a generator failed");
            benchmark::DoNotOptimize(text);
        }
    };
    generate(); // the first start writes the per-host files
    // A next start comes later: what changed a moment ago is read again, not trusted, so the files and
    // folders are made an hour old before the start that learns them.
    const qint64 hourAgo = QDateTime::currentSecsSinceEpoch() - 3600;
    const timespec times[2] = {{hourAgo, 0}, {hourAgo, 0}};
    QDirIterator entries(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        if (::utimensat(AT_FDCWD, QFile::encodeName(entries.next()).constData(), times, 0) != 0)
            state.SkipWithError("the time of a file could not be set");
    generate();
    for (auto _ : state)
        generate();
}
BENCHMARK(BM_ServerBlocksOfThreeServers)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace
