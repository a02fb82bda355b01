// The installation's script behind the tray item that trusts the local root: on a copy that has no
// root yet it makes one and imports it into the browser stores of a fresh home folder.

#include "childenvironment.h"
#include "e2efixture.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Tarn;
using namespace Tarn::E2E;

namespace {

constexpr int ToolTimeout = 60000;

// The exit code and output of the program run in the given environment.
std::pair<int, QString> RunTool(const QString &program, const QStringList &arguments,
                                const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(ToolTimeout))
        return {-1, "did not end"};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

} // namespace

TEST(E2ELocalRoot, TheTrustScriptMakesTheRootAndImportsItForChromiumAndFirefox)
{
    TInstallationCopy copy(TInstallationCopy::LocalRoot::Missing);
    ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
    ASSERT_FALSE(QFile::exists(copy.Path("data/ssl/root/cert.crt")));
    QTemporaryDir home;
    QProcessEnvironment environment = ChildProcessEnvironment();
    environment.insert("HOME", home.path());
    const QString firefox = home.filePath(".mozilla/firefox/test.default-release");
    ASSERT_TRUE(QDir().mkpath(firefox));
    ASSERT_EQ(RunTool("certutil", {"-N", "-d", "sql:" + firefox, "--empty-password"}, environment).first, 0);

    const auto [code, output] = RunTool(copy.Path("system/ssl/install_root.sh"), {}, environment);
    ASSERT_EQ(code, 0) << output.toStdString();
    EXPECT_TRUE(QFile::exists(copy.Path("data/ssl/root/cert.crt")));
    EXPECT_EQ(QFile::permissions(copy.Path("data/ssl/root/cert.key")) & 0x0077, 0) << "owner only";
    EXPECT_TRUE(output.contains("update-ca-certificates")) << output.toStdString();
    const QString root = QString::fromUtf8(copy.Read("data/ssl/root/cert.crt"));
    const auto bare = [](QString pem) { return pem.remove('\r').trimmed(); };
    for (const QString &store : {home.filePath(".pki/nssdb"), firefox}) {
        const auto [found, pem] =
            RunTool("certutil", {"-L", "-d", "sql:" + store, "-n", "corvane-root", "-a"}, environment);
        EXPECT_EQ(found, 0) << store.toStdString() << ": " << pem.toStdString();
        EXPECT_EQ(bare(pem).toStdString(), bare(root).toStdString()) << store.toStdString();
    }
    // A second run keeps the root and imports it again without failing.
    EXPECT_EQ(RunTool(copy.Path("system/ssl/install_root.sh"), {}, environment).first, 0);
    EXPECT_EQ(QString::fromUtf8(copy.Read("data/ssl/root/cert.crt")), root);
}
