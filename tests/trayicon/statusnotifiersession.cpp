/*
 * Runs a private session bus and an xfce4-panel for the tests and keeps them until the object goes
 * away. The constructor makes the folders, starts the bus, points this process at it, starts the
 * panel and then waits until the watcher reports a StatusNotifier host; the first step that fails
 * leaves its message in fError. DISPLAY must already name a running display, since its value is
 * passed on to the panel. The destructor stops what was started.
 */
#include "statusnotifiersession.h"

#include "childenvironment.h"
#include "spawnchild.h"
#include "xdisplay.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <csignal>
#include <sys/wait.h>

namespace Tarn::Testing {

namespace {

constexpr int StartLimit = 60000;
const QString Watcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// Each child leads a process group of its own, which also holds what the bus starts on demand.
pid_t StartGroup(const QStringList &arguments, const QStringList &environment)
{
    return Spawn(QStringList{QStringLiteral("setsid")} + arguments, environment);
}

void StopGroup(pid_t pid)
{
    // A pid of 0 would make kill(-pid) signal the caller's own group, and -1 would make it signal
    // process 1. Once the leader is reaped, SIGKILL takes the group members that outlived SIGTERM.
    if (pid > 0) {
        ::kill(-pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        ::kill(-pid, SIGKILL);
    }
}

// The test's own environment with the entries of set in place of its own values.
QStringList With(const QStringList &set)
{
    QStringList environment;
    for (const QString &entry : ChildEnvironment()) {
        // The name keeps its equals sign, so a HOME= entry in set replaces HOME=/root but leaves
        // an entry such as HOMEPAGE=x alone.
        const QString name = entry.section(u'=', 0, 0) + u'=';
        const bool replaced =
            std::any_of(set.cbegin(), set.cend(), [&](const QString &s) { return s.startsWith(name); });
        if (!replaced) {
            environment << entry;
        }
    }
    return environment + set;
}

bool HostRegistered(const QDBusConnection &bus)
{
    if (!bus.interface()->isServiceRegistered(Watcher)) {
        return false;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(Watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << Watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // An error or an empty reply counts as not yet registered, so WaitUntil can ask again.
    const QDBusMessage reply = bus.call(get);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

} // namespace

TStatusNotifierSession::TStatusNotifierSession()
{
    const QString home = fDir.path() + QStringLiteral("/home");
    const QString runtime = fDir.path() + QStringLiteral("/run");
    if (!QDir().mkpath(home) || !QDir().mkpath(runtime) ||
        !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        fError = QStringLiteral("cannot make the session's folders in ") + fDir.path();
        return;
    }
    const QString socket = fDir.path() + QStringLiteral("/bus");
    fAddress = QStringLiteral("unix:path=") + socket;
    // With --nofork the daemon stays the process whose pid is kept in fBus, so StopGroup can
    // signal and reap it.
    fBus = StartGroup({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + fAddress},
                      With({}));
    if (fBus < 0 || !WaitUntil([&] { return QFile::exists(socket); }, StartLimit)) {
        fError = QStringLiteral("dbus-daemon did not start");
        return;
    }
    // The variable has to be set before anything in this process connects to the session bus, or
    // that connection would not reach the private one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", fAddress.toLocal8Bit());
    fPanel = StartGroup({"xfce4-panel"},
                        With(Environment() + QStringList{"XDG_CONFIG_HOME=" + home + "/.config",
                                                         "XDG_CACHE_HOME=" + home + "/.cache",
                                                         "XDG_DATA_HOME=" + home + "/.local/share"}));
    const QDBusConnection bus = QDBusConnection::connectToBus(fAddress, QStringLiteral("session-check"));
    if (fPanel < 0 || !WaitUntil([&] { return HostRegistered(bus); }, StartLimit)) {
        fError = QStringLiteral("xfce4-panel did not register as the StatusNotifier host");
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("session-check"));
}

TStatusNotifierSession::~TStatusNotifierSession()
{
    // The panel is a client of the bus, so it is stopped first.
    StopGroup(fPanel);
    StopGroup(fBus);
}

QStringList TStatusNotifierSession::Environment() const
{
    return {"DISPLAY=" + qEnvironmentVariable("DISPLAY"), "DBUS_SESSION_BUS_ADDRESS=" + fAddress,
            "HOME=" + fDir.path() + "/home", "XDG_RUNTIME_DIR=" + fDir.path() + "/run"};
}

} // namespace Tarn::Testing
