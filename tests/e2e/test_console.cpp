// The console that the program's terminal runs: bin/cvn with a pseudo-terminal, taking on the demo
// project from the files the running program wrote, and the tool's own errors when the program is not
// there.

#include "childenvironment.h"
#include "e2efixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Tarn::E2E;

namespace {

constexpr int Limit = 30000;

struct TConsoleRun
{
    QString output;
    int status = -1; // the exit code, -1 when the tool did not end in time
};

// Runs the tool on a pseudo-terminal in folder, types input and reads until the terminal closes.
TConsoleRun RunOnTerminal(const QString &tool, const QStringList &arguments, const QString &folder,
                          const QStringList &environment, const QByteArray &input)
{
    std::vector<QByteArray> storage{tool.toLocal8Bit()};
    for (const QString &argument : arguments) {
        storage.push_back(argument.toLocal8Bit());
    }
    for (const QString &entry : environment) {
        storage.push_back(entry.toLocal8Bit());
    }
    std::vector<char *> argv, envp;
    for (size_t i = 0; i < storage.size(); ++i) {
        (i <= size_t(arguments.size()) ? argv : envp).push_back(storage[i].data());
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const QByteArray where = folder.toLocal8Bit();

    TConsoleRun run;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) {
        return run;
    }
    if (child == 0) {
        if (::chdir(where.constData()) == 0) {
            ::execve(argv[0], argv.data(), envp.data());
        }
        ::_exit(127);
    }
    // The terminal keeps the typed lines until the shell reads them.
    if (::write(master, input.constData(), size_t(input.size())) != input.size()) {
        ::kill(child, SIGKILL);
    }
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < Limit) {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 200) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) {
            break; // the last holder of the terminal ended
        }
        bytes.append(buffer, n);
    }
    int status = 0;
    if (clock.elapsed() >= Limit) {
        ::kill(child, SIGKILL);
    }
    ::waitpid(child, &status, 0);
    ::close(master);
    run.output = QString::fromUtf8(bytes);
    if (WIFEXITED(status) && clock.elapsed() < Limit) {
        run.status = WEXITSTATUS(status);
    }
    return run;
}

// What the shell reports of itself: the markers are composed, so the terminal's echo of the typed
// line never matches them.
const QByteArray Report = "printf 'RE%sRT<%s|%s|%s|%s|%s>\\n' PO \"$PWD\" \"$APP_ENV\" "
                          "\"$CVN_PROJECT_WEBHOST\" \"$CVN_PROJECT_DIR\" \"$PATH\"; exit\n";
const QRegularExpression Reported(QStringLiteral("REPORT<([^|]*)\\|([^|]*)\\|([^|]*)\\|([^|]*)\\|([^>]*)>"));

QStringList ConsoleEnvironment(const QString &home)
{
    QStringList environment;
    for (const QString &entry : ChildEnvironment()) {
        if (!entry.startsWith(QLatin1String("HOME=")) && !entry.startsWith(QLatin1String("SHELL="))) {
            environment << entry;
        }
    }
    // No start files of the user's shell; without SHELL the tool falls back to bash.
    return environment << QStringLiteral("HOME=") + home << QStringLiteral("TERM=dumb");
}

std::pair<QString, QString> RunSeparately(const TInstallationCopy &copy, const QStringList &arguments,
                                          int &code)
{
    QProcess tool;
    tool.setProcessEnvironment(ChildProcessEnvironment());
    tool.start(copy.Path(QStringLiteral("bin/cvn")), arguments);
    tool.closeWriteChannel();
    code = tool.waitForFinished(Limit) && tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    return {QString::fromUtf8(tool.readAllStandardOutput()), QString::fromUtf8(tool.readAllStandardError())};
}

} // namespace

TEST(Console, TakesOnTheProjectAndEndsInAShellInItsFolder)
{
    TInstallationCopy copy;
    ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
    // The project's start command runs before the shell, split into arguments without a shell.
    const QString projectIni = QStringLiteral("home/demo/.cvn/project.ini");
    ASSERT_TRUE(copy.Write(projectIni, copy.Read(projectIni) +
                                           "app_start_command = printf "
                                           "\"ST%sRT<%s|%s>\\n\" A {host} \"$APP_ENV; x\"\r\n"));
    TRunningProgram program(copy.Program());
    ASSERT_TRUE(program.Started());
    const QString data = copy.Path(QStringLiteral("data/cli/projects_data.bat"));
    ASSERT_TRUE(program.WaitForText(data, QStringLiteral(":demo.test\r\n"), Limit))
        << ReadText(copy.Path(QStringLiteral("logs/general.log"))).toStdString();

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QStringList environment = ConsoleEnvironment(home.path());
    const QString tool = copy.Path(QStringLiteral("bin/cvn"));
    const QString project = QFileInfo(copy.Path(QStringLiteral("home/demo"))).canonicalFilePath();

    // As the program's console line hands it over, by webhost, by number, by the current folder.
    for (const auto &[arguments, folder] : std::vector<std::pair<QStringList, QString>>{
             {{"reset", "init", "noprint", "project", "demo.test"}, copy.Root()},
             {{"reset", "init", "noprint", "project", "1"}, copy.Root()},
             {{"reset", "init", "noprint", "project", "AUTO"}, project}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const TConsoleRun run = RunOnTerminal(tool, arguments, folder, environment, Report);
        EXPECT_EQ(run.status, 0) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains("START<demo.test|$APP_ENV; x>")) << run.output.toStdString();
        const QRegularExpressionMatch shell = Reported.match(run.output);
        ASSERT_TRUE(shell.hasMatch()) << run.output.toStdString();
        EXPECT_EQ(QFileInfo(shell.captured(1)).canonicalFilePath(), project);
        EXPECT_EQ(shell.captured(2), "development") << "a variable of the project's env.ini";
        EXPECT_EQ(shell.captured(3), "demo.test");
        EXPECT_EQ(shell.captured(4), shell.captured(1));
        const QStringList path = shell.captured(5).split(u':');
        EXPECT_EQ(QFileInfo(path.value(0)).canonicalFilePath(), project + "/public")
            << "project folders first";
        EXPECT_TRUE(path.contains(copy.Path("bin"))) << "init puts the tool on PATH";
        EXPECT_FALSE(path.contains(QString())) << "no empty element";
    }

    const TConsoleRun unknown =
        RunOnTerminal(tool, {"project", "no-such.test"}, copy.Root(), environment, "\n");
    EXPECT_EQ(unknown.status, 1) << unknown.output.toStdString();
    EXPECT_TRUE(unknown.output.contains("no project")) << unknown.output.toStdString();

    // Start-up writes the tool's address after the console files, with a flush that a busy disk delays.
    ASSERT_TRUE(
        program.WaitForText(copy.Path(QStringLiteral("data/cvn.conf")), QStringLiteral("/api/cmd/"), Limit));
    int code = -1;
    const auto [out, err] = RunSeparately(copy, {"on", "no-such-module"}, code);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(err.contains("was refused")) << "the refusal on stderr: " << err.toStdString();
    EXPECT_EQ(out, "");
}

TEST(Console, ReportsOnStderrWhenTheProgramIsNotThere)
{
    TInstallationCopy copy;
    ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
    // A stale address: nothing listens on the copy's port while the program is stopped.
    ASSERT_TRUE(copy.Write("data/cvn.conf", QStringLiteral("http://127.0.0.1:%1/api/cmd/%2\r\n")
                                                .arg(copy.ApiPort())
                                                .arg(QString(64, u'A'))
                                                .toUtf8()));
    for (const QStringList &arguments :
         {QStringList{"modules"}, QStringList{"reset", "init", "noprint", "project", "demo.test"}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        int code = -1;
        const auto [out, err] = RunSeparately(copy, arguments, code);
        EXPECT_EQ(code, 2);
        EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        EXPECT_TRUE(err.startsWith("cvn: ")) << err.toStdString();
        EXPECT_TRUE(err.contains("running")) << "says why: " << err.toStdString();
    }
}
