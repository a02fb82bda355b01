#pragma once

// The e2e fixture: a copy of the demo installation in a temporary folder with the built program in its
// bin/ and a free port for its API, and the program running on it.

#include "files.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/types.h>
#include <utility>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::E2E {

class TInstallationCopy
{
public:
    enum class LocalRoot { Made, Missing };
    // Copies the installation (without its runtime files) and the program, gives the API a port that
    // is free on its address and the modules a loopback range of their own, and makes the local root
    // certificate unless told to leave that to the program, as a plain copy does. Error() tells what
    // failed.
    explicit TInstallationCopy(LocalRoot root = LocalRoot::Made);
    // Ends every process the test left running on the copy before the copy is removed.
    ~TInstallationCopy();
    TInstallationCopy(const TInstallationCopy &) = delete;
    TInstallationCopy &operator=(const TInstallationCopy &) = delete;

    const QString &Error() const { return fError; }
    QString Root() const { return fDir.path(); }
    QString Path(const QString &relative) const { return Root() + u'/' + relative; }
    QString Program() const { return Path(QStringLiteral("bin/corvane")); }
    quint16 ApiPort() const { return fApiPort; }

    // The whole file; empty when it cannot be read.
    QByteArray Read(const QString &relative) const;
    bool Write(const QString &relative, const QByteArray &bytes) const;
    // Copies a folder of the copy to another place in it.
    bool CopyFolder(const QString &from, const QString &to) const;
    // Changes system/program.dat through its tree (root, sections, keys), keeping its form.
    bool EditSettings(const std::function<void(AssocArrays::TAssoc &settings)> &edit) const;

private:
    QTemporaryDir fDir;
    QString fError;
    quint16 fApiPort = 0;
};

// The program started on an installation, offscreen unless environment (NAME=value entries that are
// added to the test's clean one) says otherwise; killed when it is destroyed.
class TRunningProgram
{
public:
    explicit TRunningProgram(const QString &program, const QStringList &arguments = {},
                             const QStringList &environment = {});
    ~TRunningProgram();
    TRunningProgram(const TRunningProgram &) = delete;
    TRunningProgram &operator=(const TRunningProgram &) = delete;

    bool Started() const { return fStarted; }
    // Waits until the file holds text; false after timeoutMs or once the program has ended without it.
    bool WaitForText(const QString &file, const QString &text, int timeoutMs);
    // Waits until the program ends by itself; false after timeoutMs.
    bool WaitForExit(int timeoutMs);
    bool Running() const;
    int ExitCode() const { return fProcess.exitCode(); }
    qint64 Pid() const { return fProcess.processId(); }
    // What the program wrote to its error output so far.
    QString ErrorOutput();
    // Ends the program as a crash would: its modules run on.
    void Kill();

private:
    QProcess fProcess;
    QByteArray fErrors;
    bool fStarted = false;
};

using Testing::ReadText;

// Polls the condition until it holds; false after timeoutMs.
bool WaitFor(const std::function<bool()> &condition, int timeoutMs);

// The program's marked block of the copy's hosts file, from its start line to its end line; empty when
// there is none.
QString HostsBlock(const TInstallationCopy &copy);

// Every error report of a log whole, and every other line that says ERROR: empty when there is none.
// A failure that shows these shows the cause without the rest of the log.
QString ErrorReports(const QString &log);

// The processes whose program or current folder lies inside folder, or whose command line names a path
// in it: what a module of a copy runs.
QStringList ProcessesInside(const QString &folder);

// The installation's own command-line tool: its exit code and what it printed.
std::pair<int, QString> Cvn(const TInstallationCopy &copy, const QStringList &arguments);

// The module's address as the program stored it in system/modules.dat; empty until it has one.
QString ModuleAddress(const TInstallationCopy &copy, const QString &module);

// Whether something accepts TCP connections on the IPv4 address and port.
bool Listens(const QString &address, quint16 port);

// Switches the module on through cvn and waits until it listens on port of its address; what went
// wrong otherwise (with the general log), empty when it listens.
QString SwitchOn(const TInstallationCopy &copy, const QString &module, quint16 port);

// curl for https://host:8443 followed by path, connected to address and trusting only the copy's local
// root; the extra arguments come before the URL. Its exit code and what it printed.
std::pair<int, QByteArray> CurlOverTls(const TInstallationCopy &copy, const QString &host,
                                       const QString &address, const QString &path,
                                       const QStringList &extra = {});

// Writes home/<folder>/.cvn/project.ini as a developer writes it for a PHP application whose web
// root is home/<folder>/public: host, served over TLS by server with the php module.
bool WritePhpProject(const TInstallationCopy &copy, const QString &folder, const QString &host,
                     const QString &server);

// A command's exit code (-1 when it did not end within its time) and its merged output.
std::pair<int, QByteArray> RunTool(const QString &program, const QStringList &arguments,
                                   int timeoutMs = 60000);

// The ordinary user of the tests that must not run as root: made with useradd the first time a test
// asks for it. As root, a test hands its copy to the user and runs the program through AsUser.
struct TOrdinaryUser
{
    uid_t uid = 0;
    gid_t gid = 0;
    QString error;
};
TOrdinaryUser OrdinaryUser();
// The program and arguments that run program as the user, with no supplementary groups.
std::pair<QString, QStringList> AsUser(const TOrdinaryUser &user, const QString &program,
                                       const QStringList &arguments = {});

// Starts the program on the copy and waits until its API answers (a test failure otherwise). Run as
// root with asOrdinaryUser, the copy is handed to the ordinary user and the program runs as that user;
// run as root without it, the copy's folder is opened to the servers' workers (www-data).
std::unique_ptr<TRunningProgram> StartProgram(const TInstallationCopy &copy, bool asOrdinaryUser);

// A test on a copy, run as root (GetParam() false; skipped unless the tests run as root) and as the
// ordinary user (true).
class TAsRootAndAsUserTest : public ::testing::TestWithParam<bool>
{
public:
    // The instances' names for INSTANTIATE_TEST_SUITE_P.
    static std::string Name(const ::testing::TestParamInfo<bool> &info);

protected:
    void SetUp() override;
    std::unique_ptr<TRunningProgram> Start() const { return StartProgram(copy, GetParam()); }

    TInstallationCopy copy;
};

} // namespace Tarn::E2E
