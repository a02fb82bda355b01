// The whole start of the program on a copy of the demo installation: from the process start to the
// moment it serves its panel, which it does only once start-up has decided Started. Each iteration
// then kills the program, untimed: what the next start measures must not depend on the exit path.

#include "core/assocarrays.h"
#include "network.h"
#include "spawnchild.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray Utf8Mark("\xEF\xBB\xBF");

// The program and its tools run with this benchmark's own environment.
pid_t Spawn(const QStringList &arguments)
{
    return Tarn::Testing::Spawn(arguments, QProcessEnvironment::systemEnvironment().toStringList());
}

// The reply to one GET request; empty when nothing answered.
QByteArray Get(const QString &ip, quint16 port, const QByteArray &path)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip.toLatin1().constData(), &address.sin_addr);
    QByteArray reply;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        const QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: corvane\r\nConnection: close\r\n\r\n";
        if (::write(fd, request.constData(), size_t(request.size())) == request.size()) {
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
                reply.append(buffer, n);
            }
        }
    }
    ::close(fd);
    return reply;
}

// The demo installation in a temporary folder with the built program and a free API port.
struct TDemoCopy
{
    QTemporaryDir dir;
    QString ip;
    quint16 port = 0;

    QString Error()
    {
        const QString root = dir.path();
        if (waitpid(Spawn({"/bin/cp", "-a", CORVANE_INSTALLATION "/.", root}), nullptr, 0) < 0 ||
            !QFile::copy(CORVANE_PROGRAM, root + "/bin/corvane")) {
            return "cannot copy the installation";
        }
        QFile file(root + "/system/program.dat");
        if (!file.open(QIODevice::ReadWrite)) {
            return "no program.dat";
        }
        QByteArray text = file.readAll();
        if (text.startsWith(Utf8Mark)) {
            text.remove(0, Utf8Mark.size());
        }
        Tarn::TAssoc settings(true);
        settings.FromJSON(QString::fromUtf8(text));
        ip = settings["general"]["api_ip"].Val().ToString();
        port = Tarn::Testing::FreePort(ip);
        settings["general"]["api_port"].SetVal(QString::number(port));
        file.resize(0);
        file.write(Utf8Mark + settings.ToJSON().toUtf8());
        return {};
    }
};

void BM_StartToStarted(benchmark::State &state)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TDemoCopy copy;
    if (const QString error = copy.Error(); !error.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    const QString program = copy.dir.path() + "/bin/corvane";
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const pid_t pid = Spawn({program});
        while (!Get(copy.ip, copy.port, "/").contains("<title>Corvane</title>")) {
            if (clock.elapsed() > 30000 || waitpid(pid, nullptr, WNOHANG) == pid) {
                state.SkipWithError("the program did not start");
                kill(pid, SIGKILL);
                return;
            }
            QThread::usleep(500);
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

} // namespace

BENCHMARK(BM_StartToStarted)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
