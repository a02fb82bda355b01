/*
 * Runs the program in a temporary copy of an installation and watches it from outside, through its
 * command-line tool, its files, its ports and /proc. A test makes a TInstallationCopy, whose
 * constructor copies the files and gives the copy its own API port and addresses; StartProgram
 * then starts it under the wanted account and waits for cvn to answer. The helpers read addresses
 * and paths from that copy, so it has to outlive the running program. Since little of this can be
 * signalled, waiting is done by polling up to a time limit.
 */
#include "e2efixture.h"

#include "childenvironment.h"
#include "core/assocarrays.h"
#include "network.h"
#include "unprivileged.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tarn::E2E {

namespace {

// EditSettings refuses a settings file that does not begin with this mark and puts it back when it
// writes.
const QByteArray Utf8Mark("\xEF\xBB\xBF");
// Milliseconds, like the time limits below.
constexpr int PollInterval = 20;
constexpr int ToolTimeout = 30000;
constexpr int EndTimeout = 60000;

// The local root that signs the certificates, made as a user of the installation makes it once.
bool MakeLocalRoot(const TInstallationCopy &copy)
{
    QProcess script;
    script.setProcessEnvironment(ChildProcessEnvironment());
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(copy.Path(QStringLiteral("system/ssl/gen_cert.bat")), {QStringLiteral("root")});
    // The exit code means something only after a normal end, so a timeout and a crash are ruled
    // out first.
    return script.waitForFinished(ToolTimeout) && script.exitStatus() == QProcess::NormalExit &&
           script.exitCode() == 0;
}

} // namespace

// Throws nothing of its own on failure but leaves the reason in fError, which the fixture's SetUp
// checks. The steps depend on their order: the settings and the script used further down are those
// of the copied tree.
TInstallationCopy::TInstallationCopy(LocalRoot root)
{
    if (!fDir.isValid()) {
        fError = QStringLiteral("no temporary folder");
        return;
    }
    // The runtime files of the installation are not the copy's.
    if (!Testing::CopyTree(QStringLiteral(CORVANE_INSTALLATION), Root(),
                           {QStringLiteral("logs"), QStringLiteral("temp"), QStringLiteral("run"),
                            QStringLiteral("data/cli"), QStringLiteral("bin/corvane"),
                            QStringLiteral("bin/corvane-keeper"), QStringLiteral("bin/corvane-fetch.so")})) {
        fError = QStringLiteral("the installation could not be copied");
        return;
    }
    // A full disk fails here first: the reason tells it from a missing build.
    const auto copied = [this](const QString &source, const QString &target) {
        // QFile::copy does not replace an existing file, which is why the tree copy above has to
        // leave out the three binaries that are copied here.
        QFile file(source);
        if (file.copy(target))
            return true;
        fError =
            QStringLiteral("the program could not be copied from %1: %2").arg(source, file.errorString());
        return false;
    };
    if (!QDir().mkpath(Path(QStringLiteral("bin"))) || !copied(QStringLiteral(CORVANE_PROGRAM), Program()) ||
        !copied(QStringLiteral(CORVANE_KEEPER), Path(QStringLiteral("bin/corvane-keeper"))) ||
        !copied(QFileInfo(QStringLiteral(CORVANE_PROGRAM)).path() + QStringLiteral("/corvane-fetch.so"),
                Path(QStringLiteral("bin/corvane-fetch.so")))) {
        return;
    }
    const bool edited = EditSettings([this](AssocArrays::TAssoc &settings) {
        TAssoc &general = settings["general"];
        // Looked for on the very address the API will use, as a port can be free on one address
        // and taken on another. 0 means that none was found.
        fApiPort = Testing::FreePort(general["api_ip"].Val().ToString());
        general["api_port"].SetVal(QString::number(fApiPort));
    });
    if (!edited || fApiPort == 0) {
        fError = QStringLiteral("no free port for the API");
    } else if (!Testing::GiveOwnAddresses(Root())) {
        // Comes before the certificate, so that the script is run only in a copy whose settings
        // are complete.
        fError = QStringLiteral("no start_ip in system/system.dat");
    } else if (root == LocalRoot::Made && !MakeLocalRoot(*this)) {
        fError = QStringLiteral("the local root certificate could not be made");
    }
}

TInstallationCopy::~TInstallationCopy()
{
    // A test that kills the program or crashes it leaves its modules running; ended here, they do not
    // outlive the copy and hold addresses and ports the next tests need.
    QStringList left = ProcessesInside(Root());
    for (const QString &process : left) {
        ::kill(pid_t(process.section(u' ', 0, 0).toInt()), SIGKILL);
    }
    // SIGKILL takes effect with a delay, and fDir is destroyed after this body, so the wait keeps
    // the folder in place until the processes are gone.
    if (!left.isEmpty() && !WaitFor([&] { return ProcessesInside(Root()).isEmpty(); }, EndTimeout)) {
        qWarning("still running in the copy: %s", qPrintable(ProcessesInside(Root()).join(u'\n')));
    }
}

QByteArray TInstallationCopy::Read(const QString &relative) const
{
    return Testing::ReadBytes(Path(relative));
}

bool TInstallationCopy::Write(const QString &relative, const QByteArray &bytes) const
{
    return Testing::WriteBytes(Path(relative), bytes);
}

bool TInstallationCopy::CopyFolder(const QString &from, const QString &to) const
{
    return Testing::CopyTree(Path(from), Path(to));
}

// Passes the parsed settings to the callback and writes them back whole. False means a missing
// mark, an exception from parsing or from the callback, or a failed write; as writing comes last,
// an exception leaves the file as it was.
bool TInstallationCopy::EditSettings(const std::function<void(AssocArrays::TAssoc &settings)> &edit) const
{
    const QString file = QStringLiteral("system/program.dat");
    QByteArray bytes = Read(file);
    if (!bytes.startsWith(Utf8Mark)) {
        return false;
    }
    try {
        AssocArrays::TAssoc settings(true);
        settings.FromJSON(QString::fromUtf8(bytes.mid(Utf8Mark.size())));
        edit(settings);
        return Write(file, Utf8Mark + settings.ToJSON().toUtf8());
    } catch (const std::exception &) {
        return false;
    }
}

TRunningProgram::TRunningProgram(const QString &program, const QStringList &arguments,
                                 const QStringList &environment)
{
    QProcessEnvironment variables = ChildProcessEnvironment();
    // Lets the program run without a display. The caller's entries are inserted afterwards and can
    // replace this one.
    variables.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const QString &entry : environment) {
        // Splits at the first equals sign only: "A=b=c" sets A to "b=c".
        variables.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    }
    fProcess.setProcessEnvironment(variables);
    fProcess.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard output is dropped, while standard error stays readable for ErrorOutput.
    fProcess.setStandardOutputFile(QProcess::nullDevice());
    fProcess.setWorkingDirectory(QFileInfo(program).absolutePath());
    fProcess.start(program, arguments);
    fStarted = fProcess.waitForStarted();
}

TRunningProgram::~TRunningProgram()
{
    // A test that ends early leaves a running program: ended as a user would end it, it stops its modules
    // instead of leaving web servers behind for the next tests.
    if (Running()) {
        // A request to end, with up to a minute to follow it; Kill below does nothing if that was
        // enough.
        fProcess.terminate();
        fProcess.waitForFinished(EndTimeout);
    }
    Kill();
}

// Gives up early when the program has ended, since it will write nothing more.
bool TRunningProgram::WaitForText(const QString &file, const QString &text, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!ReadText(file).contains(text)) {
        if (clock.elapsed() > timeoutMs || !Running()) {
            // Read once more, as the text may have been written between the last look and the end
            // of the program.
            return ReadText(file).contains(text);
        }
        QThread::msleep(PollInterval);
    }
    return true;
}

bool TRunningProgram::WaitForExit(int timeoutMs)
{
    // waitForFinished returns false for a process that has already ended, so the state is asked
    // first.
    return fProcess.state() == QProcess::NotRunning || fProcess.waitForFinished(timeoutMs);
}

bool TRunningProgram::Running() const
{
    return fProcess.state() != QProcess::NotRunning;
}

QString TRunningProgram::ErrorOutput()
{
    // Reading empties the channel; collecting it in fErrors lets repeated calls return everything
    // so far.
    fErrors += fProcess.readAllStandardError();
    return QString::fromUtf8(fErrors);
}

void TRunningProgram::Kill()
{
    if (Running()) {
        fProcess.kill();
        // Waits for the end, so that no process is left behind for the destructor of QProcess.
        fProcess.waitForFinished();
    }
}

// The condition is checked before the clock, so it runs at least once even with a limit of 0. The
// limit is tested only between two checks: a slow condition can overrun it.
bool WaitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

QString HostsBlock(const TInstallationCopy &copy)
{
    const QString hosts = QString::fromUtf8(copy.Read(QStringLiteral("data/hosts")));
    const qsizetype start = hosts.indexOf(QStringLiteral("# CORVANE: START OF THE LIST"));
    const qsizetype end = hosts.indexOf(QStringLiteral("# CORVANE: END OF THE LIST"));
    // From the start mark up to, but without, the end mark; empty when a mark is missing or they
    // are in the wrong order.
    return start >= 0 && end > start ? hosts.mid(start, end - start) : QString();
}

// Picks the errors out of a log. A full report is a rule, a header ending in "| ERROR", its text
// and a closing rule, and is returned with both rules; a line that mentions ERROR outside such a
// frame is returned alone. An empty result means that the log has no line with ERROR.
QString ErrorReports(const QString &log)
{
    const QString header = QStringLiteral("| ERROR");
    const QString rule = QStringLiteral(" +\u2014");
    QStringList lines = log.split(u'\n');
    for (QString &line : lines) {
        // With the carriage return left on, no header line would end in "| ERROR".
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    QStringList reports;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].contains(QLatin1String("ERROR"))) {
            continue;
        }
        // The index check comes before the look at the previous line, which the first line does
        // not have.
        if (!lines[i].endsWith(header) || i == 0 || !lines[i - 1].contains(rule)) {
            reports << lines[i];
            continue;
        }
        qsizetype end = i + 1;
        // Without a closing rule this runs to the end of the log, and mid() then takes just the
        // lines that exist.
        while (end < lines.size() && !lines[end].contains(rule)) {
            ++end;
        }
        reports << lines.mid(i - 1, end - i + 2);
        // The loop goes on after the closing rule. Should that rule also open the next report, it
        // is still found, as the header looks back one line.
        i = end;
    }
    return reports.join(u'\n');
}

// Lists the processes that belong to a folder as "pid path", matched by their program, their
// working folder or their command line.
QStringList ProcessesInside(const QString &folder)
{
    QStringList found;
    // The links in /proc hold resolved paths, so the folder is resolved too. The closing slash
    // keeps /tmp/a from matching /tmp/ab.
    const QString inside = QFileInfo(folder).canonicalFilePath() + u'/';
    const auto what = [&](const QString &proc) {
        for (const char *link : {"/exe", "/cwd"}) {
            const QString target = QFileInfo(proc + QLatin1String(link)).symLinkTarget();
            // The added slash makes a process whose working folder is the folder itself count as
            // inside.
            if (!target.isEmpty() && (target + u'/').startsWith(inside)) {
                return target;
            }
        }
        // A server from the system's folders that runs on the copy's files (php-fpm keeps "/" as its
        // folder) names them in its command line.
        const QString cmdline = ReadText(proc + QStringLiteral("/cmdline")).replace(QChar(0), u' ').trimmed();
        // An empty result tells the loop below that the process has nothing to do with the folder.
        return cmdline.contains(inside) ? cmdline : QString();
    };
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString process = what(QStringLiteral("/proc/") + pid);
        if (!process.isEmpty()) {
            found << pid + u' ' + process;
        }
    }
    return found;
}

// Runs the copy's own command-line tool and returns its exit code with standard output and
// standard error in one text.
std::pair<int, QString> Cvn(const TInstallationCopy &copy, const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.setProcessEnvironment(ChildProcessEnvironment());
    tool.start(copy.Path(QStringLiteral("bin/cvn")), arguments);
    tool.waitForFinished(ToolTimeout);
    return {tool.exitCode(), QString::fromUtf8(tool.readAll())};
}

QString ModuleAddress(const TInstallationCopy &copy, const QString &module)
{
    // The line break in front makes the name match from the start of a line, so a module whose
    // name merely ends the same way is not taken.
    const QRegularExpression line(QStringLiteral("\\n") + QRegularExpression::escape(module) +
                                  QStringLiteral(" *= *([0-9.]+)"));
    const QRegularExpressionMatch match =
        line.match(QString::fromUtf8(copy.Read(QStringLiteral("system/modules.dat"))));
    // Empty when the file has no address for the module.
    return match.hasMatch() ? match.captured(1) : QString();
}

// Tries a real connection and closes it at once: true means that something accepts connections
// there, not that it already answers requests.
bool Listens(const QString &address, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    inet_pton(AF_INET, address.toLatin1().constData(), &where.sin_addr);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&where), sizeof where) == 0;
    ::close(fd);
    return connected;
}

// Returns an empty text on success, otherwise a message with the general log for the test to
// print.
QString SwitchOn(const TInstallationCopy &copy, const QString &module, quint16 port)
{
    const auto [code, output] = Cvn(copy, {QStringLiteral("on"), module});
    const QString log = ReadText(copy.Path(QStringLiteral("logs/general.log")));
    if (code != 0) {
        return QStringLiteral("cvn on %1: %2\n%3").arg(module, output, log);
    }
    // The command can return before the server accepts connections, so its success alone does not
    // show that the module is usable.
    if (!WaitFor([&] { return Listens(ModuleAddress(copy, module), port); }, 60000)) {
        return QStringLiteral("%1 never listened on %2:%3\n%4")
            .arg(module, ModuleAddress(copy, module))
            .arg(port)
            .arg(log);
    }
    return {};
}

// The path must begin with a slash, as it is appended directly to host and port. --resolve leads
// the name to the given address without DNS, so the server still sees the host name and the
// certificate is checked against it, with the copy's local root as the issuer. The extra options
// come before the URL.
std::pair<int, QByteArray> CurlOverTls(const TInstallationCopy &copy, const QString &host,
                                       const QString &address, const QString &path, const QStringList &extra)
{
    const QString origin = QStringLiteral("%1:8443").arg(host);
    return RunTool(QStringLiteral("curl"),
                   QStringList{QStringLiteral("--silent"), QStringLiteral("--show-error"),
                               QStringLiteral("--max-time"), QStringLiteral("60"),
                               QStringLiteral("--noproxy"), QStringLiteral("*"), QStringLiteral("--resolve"),
                               origin + u':' + address, QStringLiteral("--cacert"),
                               copy.Path(QStringLiteral("data/ssl/root/cert.crt"))} +
                       extra + QStringList{QStringLiteral("https://") + origin + path});
}

// Calling it again for the same folder with another server is how a test switches the web server.
// {base_dir} is written as it stands, since only %1 and %2 are filled in here.
bool WritePhpProject(const TInstallationCopy &copy, const QString &folder, const QString &host,
                     const QString &server)
{
    return copy.Write(QStringLiteral("home/%1/.cvn/project.ini").arg(folder),
                      QStringLiteral("[%1]\n\nweb_root    = {base_dir}/public\nhttp_engine = %2\n"
                                     "php_engine  = php\ntls_enabled = on\n")
                          .arg(host, server)
                          .toUtf8());
}

// Returns the exit code with both output channels merged. -1 stands for a tool that did not start,
// ran out of time or crashed, and cannot be mistaken for a real exit code.
std::pair<int, QByteArray> RunTool(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.setProcessEnvironment(ChildProcessEnvironment());
    tool.start(program, arguments);
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        // Collects the killed process before its remaining output is read.
        tool.waitForFinished();
        return {-1, tool.readAll()};
    }
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAll()};
}

TOrdinaryUser OrdinaryUser()
{
    static const char *const Name = "cvn-e2e";
    TOrdinaryUser user;
    // Looks the account up and fills in its ids on success, so the same check serves both the
    // first look and the wait below.
    const auto known = [&] {
        const passwd *entry = getpwnam(Name);
        if (entry != nullptr) {
            user.uid = entry->pw_uid;
            user.gid = entry->pw_gid;
        }
        return entry != nullptr;
    };
    if (known()) {
        return user;
    }
    // Test programs that run at the same time may add it at once: one of them wins, the others see it.
    const auto [code, output] =
        RunTool(QStringLiteral("useradd"), {QStringLiteral("--system"), QStringLiteral("--user-group"),
                                            QStringLiteral("--no-create-home"), QStringLiteral("--shell"),
                                            QStringLiteral("/usr/sbin/nologin"), QString::fromLatin1(Name)});
    // The lookup decides and not the exit code: useradd also fails when another test program has
    // just added the account.
    if (!WaitFor(known, 10000)) {
        user.error = QStringLiteral("useradd %1 failed (%2): %3")
                         .arg(QLatin1String(Name))
                         .arg(code)
                         .arg(QString::fromUtf8(output));
    }
    return user;
}

// setpriv replaces itself with the program, so the process that TRunningProgram holds, signals and
// waits for is the program itself. Root's supplementary groups are dropped, and "--" keeps the
// program's arguments from being read as options of setpriv.
std::pair<QString, QStringList> AsUser(const TOrdinaryUser &user, const QString &program,
                                       const QStringList &arguments)
{
    return {QStringLiteral("/usr/bin/setpriv"),
            QStringList{QStringLiteral("--reuid=") + QString::number(user.uid),
                        QStringLiteral("--regid=") + QString::number(user.gid),
                        QStringLiteral("--clear-groups"), QStringLiteral("--"), program} +
                arguments};
}

// Returns an object in every case and reports failures to the running test without ending it;
// callers check Running() before they go on.
std::unique_ptr<TRunningProgram> StartProgram(const TInstallationCopy &copy, bool asOrdinaryUser)
{
    std::unique_ptr<TRunningProgram> program;
    if (geteuid() == 0 && asOrdinaryUser) {
        const TOrdinaryUser user = OrdinaryUser();
        if (!user.error.isEmpty()) {
            ADD_FAILURE() << user.error.toStdString();
            // A program that ends at once, so that the caller need not handle a null pointer.
            return std::make_unique<TRunningProgram>(QStringLiteral("/bin/false"));
        }
        // Must come before the start, as the program writes its logs and data into the copy.
        Testing::GiveToUser(copy.Root(), user.uid, user.gid);
        const auto [setpriv, arguments] = AsUser(user, copy.Program());
        program = std::make_unique<TRunningProgram>(setpriv, arguments);
    } else {
        if (geteuid() == 0) {
            // A temporary folder is open to its owner only, but modules started by root can run
            // under other accounts, such as www-data for PHP, and have to get in.
            QFile::setPermissions(copy.Root(), QFile::permissions(copy.Root()) | QFile::ExeOther |
                                                   QFile::ReadOther | QFile::ExeGroup | QFile::ReadGroup);
        }
        program = std::make_unique<TRunningProgram>(copy.Program());
    }
    // Stops waiting when the program has ended; the second look at Running() tells that case from
    // an answer.
    if (!WaitFor([&] { return Cvn(copy, {QStringLiteral("modules")}).first == 0 || !program->Running(); },
                 60000) ||
        !program->Running()) {
        ADD_FAILURE() << "the program did not answer: "
                      << ReadText(copy.Path(QStringLiteral("logs/general.log"))).toStdString()
                      << program->ErrorOutput().toStdString();
    }
    return program;
}

// The copy was made together with the fixture object, where no assertion can stop the test, so its
// error is reported here. Without root rights the root case is skipped, while the other one runs
// under the current account.
void TAsRootAndAsUserTest::SetUp()
{
    ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
    if (!GetParam() && geteuid() != 0)
        GTEST_SKIP() << "needs root";
}

std::string TAsRootAndAsUserTest::Name(const ::testing::TestParamInfo<bool> &info)
{
    // Becomes part of the test's name, for which GoogleTest accepts only letters, digits and
    // underscores, without repeats.
    return info.param ? "AsAnOrdinaryUser" : "AsRoot";
}

} // namespace Tarn::E2E
