#include "e2efixture.h"

#include "childenvironment.h"
#include "core/assocarrays.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tarn::E2E {

namespace {

const QByteArray Utf8Mark("\xEF\xBB\xBF");
constexpr int PollInterval = 20;
constexpr int ToolTimeout = 30000;

// Runtime files of an installation that a copy must not inherit.
bool IsRuntimeEntry(const QString &relative)
{
    static const QStringList runtime{QStringLiteral("logs"), QStringLiteral("temp"), QStringLiteral("run"),
                                     QStringLiteral("data/cli"), QStringLiteral("bin/corvane")};
    return runtime.contains(relative);
}

bool CopyTree(const QString &from, const QString &to, const QString &relative = {})
{
    const QString source = relative.isEmpty() ? from : from + u'/' + relative;
    const QString target = relative.isEmpty() ? to : to + u'/' + relative;
    if (!QDir().mkpath(target)) {
        return false;
    }
    const QFileInfoList entries =
        QDir(source).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString name = relative.isEmpty() ? entry.fileName() : relative + u'/' + entry.fileName();
        if (IsRuntimeEntry(name)) {
            continue;
        }
        const bool copied =
            entry.isDir() ? CopyTree(from, to, name) : QFile::copy(entry.filePath(), to + u'/' + name);
        if (!copied) {
            return false;
        }
    }
    return true;
}

// A port that nothing listens on at address right now.
quint16 FreePort(const QString &address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = 0;
    quint16 port = 0;
    socklen_t length = sizeof(socketAddress);
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &socketAddress.sin_addr) == 1 &&
        ::bind(fd, reinterpret_cast<sockaddr *>(&socketAddress), sizeof(socketAddress)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&socketAddress), &length) == 0) {
        port = ntohs(socketAddress.sin_port);
    }
    ::close(fd);
    return port;
}

} // namespace

TInstallationCopy::TInstallationCopy()
{
    if (!fDir.isValid()) {
        fError = QStringLiteral("no temporary folder");
        return;
    }
    if (!CopyTree(QStringLiteral(CORVANE_INSTALLATION), Root())) {
        fError = QStringLiteral("the installation could not be copied");
        return;
    }
    if (!QDir().mkpath(Path(QStringLiteral("bin"))) ||
        !QFile::copy(QStringLiteral(CORVANE_PROGRAM), Program())) {
        fError =
            QStringLiteral("the program could not be copied from %1").arg(QStringLiteral(CORVANE_PROGRAM));
        return;
    }
    const bool edited = EditSettings([this](AssocArrays::TAssoc &settings) {
        TAssoc &general = settings["general"];
        fApiPort = FreePort(general["api_ip"].Val().ToString());
        general["api_port"].SetVal(QString::number(fApiPort));
    });
    if (!edited || fApiPort == 0) {
        fError = QStringLiteral("no free port for the API");
    }
}

QByteArray TInstallationCopy::Read(const QString &relative) const
{
    QFile file(Path(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool TInstallationCopy::Write(const QString &relative, const QByteArray &bytes) const
{
    QFile file(Path(relative));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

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

TRunningProgram::TRunningProgram(const QString &program, const QStringList &arguments)
{
    QProcessEnvironment environment = ChildProcessEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    fProcess.setProcessEnvironment(environment);
    fProcess.setProcessChannelMode(QProcess::SeparateChannels);
    fProcess.setStandardOutputFile(QProcess::nullDevice());
    fProcess.setWorkingDirectory(QFileInfo(program).absolutePath());
    fProcess.start(program, arguments);
    fStarted = fProcess.waitForStarted();
}

TRunningProgram::~TRunningProgram()
{
    Kill();
}

bool TRunningProgram::WaitForText(const QString &file, const QString &text, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!ReadText(file).contains(text)) {
        if (clock.elapsed() > timeoutMs || !Running()) {
            return ReadText(file).contains(text);
        }
        QThread::msleep(PollInterval);
    }
    return true;
}

bool TRunningProgram::WaitForExit(int timeoutMs)
{
    return fProcess.state() == QProcess::NotRunning || fProcess.waitForFinished(timeoutMs);
}

bool TRunningProgram::Running() const
{
    return fProcess.state() != QProcess::NotRunning;
}

QString TRunningProgram::ErrorOutput()
{
    fErrors += fProcess.readAllStandardError();
    return QString::fromUtf8(fErrors);
}

void TRunningProgram::Kill()
{
    if (Running()) {
        fProcess.kill();
        fProcess.waitForFinished();
    }
}

QString ReadText(const QString &file)
{
    QFile input(file);
    return input.open(QIODevice::ReadOnly) ? QString::fromUtf8(input.readAll()) : QString();
}

std::pair<int, QString> Cvn(const TInstallationCopy &copy, const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.setProcessEnvironment(ChildProcessEnvironment());
    tool.start(copy.Path(QStringLiteral("bin/cvn")), arguments);
    tool.waitForFinished(ToolTimeout);
    return {tool.exitCode(), QString::fromUtf8(tool.readAll())};
}

} // namespace Tarn::E2E
