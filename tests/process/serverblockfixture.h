#pragma once

// A start task of a web-server module at a temporary installation root, with the App that start-up
// builds, PHP modules to look up and a domain copy to fill; the generators run on the test's thread.

#include "../projects/test_projectsapp.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "files.h"
#include "process/serverblocks.h"
#include "process/starttask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace ServerBlocksTest {

using namespace Tarn;
using namespace Tarn::AssocArrays;
using Testing::WriteBytes;

// Lines joined with CR LF between them, as the generated text reads.
inline QString Lines(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

class ServerBlockFixture : public ::testing::Test
{
public: // the case tables of the tests change the fixture from outside
    QTemporaryDir dir;
    QString root;
    Launcher::StartTaskRecord task;
    Launcher::ServerBlockFile file;
    TAssoc domains{false};
    std::optional<Testing::TAppScope> app;

    void SetUp() override
    {
        root = dir.path();
        task = Launcher::StartTaskRecord();
        file = Launcher::ServerBlockFile();
        domains.Clear();
        app.emplace(root);
        ASSERT_EQ(ProjectsTest::FillProjectsApp(root), QString());
        QDir().mkpath(root + "/logs");
        ASSERT_EQ(Log::Logger.Open(root + "/logs/general.log", Platform::LockedOpenMode::Empty), QString());
        (*App)["modules_commands"].Add(7).Add("command", "on");
        task.in.CmdNum = 7;
        task.in.root_dir = root;
        task.in.profile = "default";
        task.in.http_port = "80";
        task.in.https_port = "443";
        task.in.ssl_auto_cert = true;
        file.separator = "/";
        file.encoding = "utf-8";
        task.in.can_ipv6 = true;
        SetModule("web", "127.0.0.1");
    }
    void TearDown() override
    {
        Log::Logger.Close();
        app.reset();
        QDir(root).removeRecursively();
        QDir().mkpath(root);
    }

    QString GeneralLog() { return QString::fromUtf8(Read(root + "/logs/general.log")); }

    // The starting module, its profile's address list and its certificate pair.
    void SetModule(const QString &name, const QString &ip)
    {
        task.in.ModuleName = name;
        task.in.ip = ip;
        task.in.domain_pattern = (*App)["const"]["domain_pattern"].Val().ToString();
        file.certFile = root + "/data/ssl/modules/" + name + "/cert.crt";
        file.keyFile = root + "/data/ssl/modules/" + name + "/cert.key";
        QDir().mkpath(root + "/modules/" + name + "/conf/env");
        QDir().mkpath(root + "/modules/" + name + "/conf/custom");
    }

    void AddPhp(const QString &name, const QString &ip, const QString &port, qint64 inUse = 0)
    {
        TAssoc &module = (*App)["modules"].Add(name);
        module.Add("in_use", inUse);
        module.Add("profile", "default");
        module.Add("ip_separator", ",");
        TAssoc &profile = module.Add("profiles").Add("default");
        profile.Add("ip", ip);
        profile.Add("port", port);
    }

    // A domain served by the module: static, no TLS, ports 80 and 443, no aliases or variables. Its key
    // is the webhost unless one is given.
    TAssoc &AddDomain(const QString &webhost, const QString &key = QString())
    {
        TAssoc &domain = domains.Add(key.isEmpty() ? webhost : key);
        domain.Add("defected", false);
        domain.Add("project_enabled", true);
        domain.Add("http_engine", task.in.ModuleName);
        domain.Add("php_engine", "");
        domain.Add("webhost", webhost);
        domain.Add("bind_ip", "");
        domain.Add("http_port", "80");
        domain.Add("https_port", "443");
        domain.Add("tls_enabled", false);
        domain.Add("host_aliases");
        domain.Add("tls_cert_file", "");
        domain.Add("tls_key_file", "");
        domain.Add("base_dir", root + "/home/" + webhost);
        domain.Add("web_root", root + "/home/" + webhost + "/public");
        domain.Add("envs");
        domain.Add("backend_enabled", false);
        domain.Add("backend_ip", "");
        domain.Add("backend_port", "");
        return domain;
    }

    // The text a template made of the placeholder alone becomes; false when a generator failed.
    bool Generate(const QString &templateText, QString &text)
    {
        task.in.domains = domains.Count() ? domains.Copy() : nullptr;
        task.module_ips.clear();
        task.listen_ips.clear();
        if (!Launcher::CollectAddresses(task))
            return false;
        text = templateText;
        file.defaults.Clear();
        file.hosts.Clear();
        return Launcher::FillServerBlocks(task, file, text);
    }
    QString Generated(const QString &templateText)
    {
        QString text;
        EXPECT_TRUE(Generate(templateText, text));
        return text;
    }

    // "<missing>" for a file that is not there, unlike an empty one.
    QByteArray Read(const QString &path) { return Testing::ReadBytes(path, "<missing>"); }
    QString ModuleFile(const QString &relative)
    {
        return root + "/modules/" + task.in.ModuleName + "/" + relative;
    }
};

} // namespace ServerBlocksTest
