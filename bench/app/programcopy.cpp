/*
 * Builds a throwaway installation, runs the program on it and reads figures about a process from
 * /proc. Error must succeed first, because it fills the folder and sets ip and port, which every
 * later request uses. Grow then enlarges that same folder before a start. Start launches the
 * program and polls ServesPanel, and Settle polls the module table of the running program. The
 * preparing steps report failure as text and an empty string means success, so a caller can pass
 * the text on as its own error.
 */
#include "programcopy.h"

#include "core/assocarrays.h"
#include "files.h"
#include "network.h"
#include "spawnchild.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <sys/wait.h>

namespace Tarn::Bench {

namespace {

const QByteArray Utf8Mark("\xEF\xBB\xBF");

// CORVANE_BENCH_PROGRAM names another build of the program, with its keeper beside it, to compare with.
QString ProgramFile()
{
    const QString other = qEnvironmentVariable("CORVANE_BENCH_PROGRAM");
    return other.isEmpty() ? QStringLiteral(CORVANE_PROGRAM) : other;
}

QString KeeperFile()
{
    return qEnvironmentVariableIsSet("CORVANE_BENCH_PROGRAM")
               ? QFileInfo(ProgramFile()).path() + QStringLiteral("/corvane-keeper")
               : QStringLiteral(CORVANE_KEEPER);
}

// The network library of the update check beside the program; an older build to compare with may
// have none.
bool FetchLibraryCopied(const QString &root)
{
    const QString library = QFileInfo(ProgramFile()).path() + QStringLiteral("/corvane-fetch.so");
    return !QFileInfo::exists(library) || QFile::copy(library, root + "/bin/corvane-fetch.so");
}

// Replaces every occurrence of from. A text that does not contain it counts as failure, so a
// changed demo file stops the preparation instead of passing unaltered.
bool Replace(const QString &path, const QByteArray &from, const QByteArray &to)
{
    QByteArray text = Testing::ReadBytes(path);
    return text.contains(from) && Testing::WriteBytes(path, text.replace(from, to));
}

bool Copied(const QString &from, const QString &to)
{
    int status = 0;
    // With -a, cp keeps modes, times and symbolic links. If the target folder already exists, cp
    // puts the source inside it rather than giving it that name.
    const pid_t pid = Spawn({"/bin/cp", "-a", from, to});
    return pid > 0 && waitpid(pid, &status, 0) == pid && status == 0;
}

} // namespace

pid_t Spawn(const QStringList &arguments)
{
    // The environment is read at each call, so a variable the benchmark set with qputenv
    // beforehand reaches the child.
    return Testing::Spawn(arguments, QProcessEnvironment::systemEnvironment().toStringList());
}

QString TDemoCopy::Error()
{
    const QString root = dir.path();
    // The trailing "/." copies the contents of the installation into the existing temporary
    // folder, not the folder itself. QFile::copy does not overwrite, so the binaries can only be
    // added where the installation has none of that name.
    if (!Copied(CORVANE_INSTALLATION "/.", root) || !QFile::copy(ProgramFile(), root + "/bin/corvane") ||
        !QFile::copy(KeeperFile(), root + "/bin/corvane-keeper") || !FetchLibraryCopied(root)) {
        return "cannot copy the installation";
    }
    QFile file(root + "/system/program.dat");
    if (!file.open(QIODevice::ReadWrite)) {
        return "no program.dat";
    }
    QByteArray text = file.readAll();
    // The mark is taken off before parsing and put back when the settings are written.
    if (text.startsWith(Utf8Mark)) {
        text.remove(0, Utf8Mark.size());
    }
    TAssoc settings(true);
    settings.FromJSON(QString::fromUtf8(text));
    ip = settings["general"]["api_ip"].Val().ToString();
    // Chosen for the address just read, and kept as a number for the requests while the settings
    // store it as text.
    port = Testing::FreePort(ip);
    settings["general"]["api_port"].SetVal(QString::number(port));
    // Shrinking the open file also moves its position back to 0, so the write below starts at the
    // beginning although readAll had reached the end.
    file.resize(0);
    file.write(Utf8Mark + settings.ToJSON().toUtf8());
    if (!Testing::GiveOwnAddresses(root)) {
        return "no start_ip in system/system.dat";
    }
    for (const char *module : {"nginx", "php"}) {
        if (!Replace(root + "/config/" + module + "/module.ini", "enabled = 1", "enabled = 0")) {
            return "no web server module in the demo";
        }
    }
    // As root the servers' workers run as www-data and must reach the web root.
    QFile::setPermissions(root, QFile::permissions(root) | QFile::ReadOther | QFile::ExeOther);
    const pid_t script = Spawn({root + "/system/ssl/gen_cert.bat", "root"});
    int status = 0;
    if (script < 0 || waitpid(script, &status, 0) != script || status != 0) {
        return "cannot make the local root";
    }
    return {};
}

QString TDemoCopy::GrownModule(int index)
{
    // Four digits are the least width: 7 gives mod-0007, 12345 gives mod-12345.
    return QStringLiteral("mod-%1").arg(index, 4, 10, QChar(u'0'));
}

QString TDemoCopy::Grow(int modules, int projects)
{
    const QString root = dir.path();
    for (int m = 0; m < modules; ++m) {
        const QString name = GrownModule(m);
        if (!Copied(root + "/modules/heartbeat", root + "/modules/" + name) ||
            !Copied(root + "/config/heartbeat", root + "/config/" + name)) {
            return "cannot copy a module";
        }
        // Web servers, so that each start also takes the projects pass; without the demo's menu and
        // texts, which one module only may bring.
        const QString data = root + "/modules/" + name + "/corvane_data";
        // Opened for appending, so the copied settings stay. The added text begins with a line
        // break to keep the new key off an unfinished last line.
        QFile descriptor(data + "/module.ini");
        if (!QDir(data + "/lang").removeRecursively() || !QFile::remove(data + "/menu.ini") ||
            !descriptor.open(QIODevice::WriteOnly | QIODevice::Append) ||
            descriptor.write("\r\nhttp_engine  = on\r\n") < 0) {
            return "cannot make a module a web server";
        }
    }
    for (int p = 0; p < projects; ++p) {
        const QByteArray domain = QStringLiteral("p%1.test").arg(p).toUtf8();
        // Projects spread over ten groups: number 23 becomes home/group3/project23 with the domain
        // p23.test.
        const QString folder = QStringLiteral("%1/home/group%2/project%3").arg(root).arg(p % 10).arg(p);
        if (!QDir().mkpath(folder + "/public") ||
            !Testing::WriteBytes(folder + "/.cvn/project.ini", "[" + domain +
                                                                   "]\r\n\r\nserver_aliases = www." + domain +
                                                                   "\r\nweb_root = {base_dir}/public\r\n")) {
            return "cannot write a project";
        }
    }
    return {};
}

QString TDemoCopy::ModuleAddress(const QString &module) const
{
    // The line break in front keeps a module from matching the end of a longer name. Without a
    // match the result is empty.
    const QRegularExpressionMatch match = QRegularExpression("\\n" + module + " *= *([0-9.]+)")
                                              .match(Testing::ReadText(Path("system/modules.dat")));
    return match.captured(1);
}

QByteArray TDemoCopy::ApiPath(const QByteArray &request) const
{
    const QByteArray url = Testing::ReadBytes(Path("data/cvn.conf")).trimmed();
    return url.mid(url.indexOf('/', url.indexOf("//") + 2)) + '/' + request;
}

QByteArray TDemoCopy::Command(const QString &verb, const QString &module) const
{
    const QRegularExpressionMatch match =
        QRegularExpression("(/api/cmd/[0-9A-F]{64})").match(Testing::ReadText(Path("data/cvn.conf")));
    return (match.captured(1) + u'/' + verb + u'/' + module).toUtf8();
}

bool TDemoCopy::ServesPanel() const
{
    return Testing::RawGet(ip, port, "/").contains("<title>Corvane</title>");
}

bool TDemoCopy::Settle(pid_t pid) const
{
    const QByteArray table = ApiPath("modules");
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const QByteArray reply = Testing::RawGet(ip, port, table);
        if (reply.startsWith("HTTP/1.1 200") && !reply.contains("starting") && !reply.contains("stopping") &&
            !reply.contains("initializing")) {
            return true;
        }
        // WNOHANG makes this a look without waiting. It also reaps a program that has ended, so
        // its pid must not be waited for again after that.
        if (clock.elapsed() > 600000 || waitpid(pid, nullptr, WNOHANG) == pid) {
            return false;
        }
        QThread::msleep(500);
    }
}

TDemoCopy::TStart TDemoCopy::Start(qint64 limitMs, const QStringList &environment,
                                   const std::function<void(pid_t)> &whileWaiting) const
{
    QElapsedTimer clock;
    clock.start();
    const QStringList program{Path("bin/corvane")};
    const pid_t pid = environment.isEmpty() ? Spawn(program) : Testing::Spawn(program, environment);
    if (pid < 0) {
        return {};
    }
    while (!ServesPanel()) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return {};
        }
        if (clock.elapsed() > limitMs) {
            Testing::SignalChild(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return {};
        }
        if (whileWaiting) {
            whileWaiting(pid);
        }
        ::usleep(500);
    }
    // The process is still running and not yet reaped; ending it and waiting for it falls to the
    // caller.
    return {pid, double(clock.nsecsElapsed()) / 1e6};
}

qint64 StatusFigure(pid_t pid, const QByteArray &name)
{
    const QByteArray status = Testing::ReadBytes(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &line : status.split('\n')) {
        // The colon makes the whole name match. From "VmRSS:   1234 kB" the result is 1234, with
        // the unit dropped.
        if (line.startsWith(name + ':')) {
            return line.mid(name.size() + 1).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

qint64 CpuTicks(pid_t pid)
{
    const QByteArray stat = Testing::ReadBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process name in brackets may itself hold spaces or brackets, so counting starts after
    // the last one. Index 0 is then the state, the third field of stat, which puts user and system
    // time, fields 14 and 15, at 11 and 12.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : 0;
}

double CpuPercent(pid_t pid, int seconds)
{
    const qint64 ticks = CpuTicks(pid);
    QElapsedTimer window;
    window.start();
    QThread::sleep(seconds);
    // Divides by the measured time, as the sleep may overrun. With 100 ticks a second, 250 ticks
    // in 5 seconds give 50; several busy threads can exceed 100.
    return 100.0 * double(CpuTicks(pid) - ticks) / double(sysconf(_SC_CLK_TCK)) /
           (double(window.elapsed()) / 1e3);
}

double LoadAverage()
{
    return Testing::ReadBytes(QStringLiteral("/proc/loadavg")).split(' ').first().toDouble();
}

double Median(std::vector<double> values)
{
    // Sorts its own copy, so the caller's order stays. Values must not be empty; 4, 1, 3, 2 give
    // 2.5.
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace Tarn::Bench
