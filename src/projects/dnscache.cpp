#include "projects/hosts.h"

#include <QFileInfo>
#include <QProcess>

namespace Tarn::HOSTS {

// systemd-resolved is the only resolver cache on Linux desktops that can be flushed; without it
// there is nothing to flush.
QString Clear_Dns_Cache()
{
    if (!QFileInfo::exists(QStringLiteral("/run/systemd/resolve/io.systemd.Resolve"))) {
        return {};
    }
    QProcess flush;
    flush.start(QStringLiteral("resolvectl"), {QStringLiteral("flush-caches")});
    if (!flush.waitForFinished(5000)) {
        const QString error = flush.errorString();
        flush.kill();
        flush.waitForFinished(1000);
        return error;
    }
    if (flush.exitStatus() != QProcess::NormalExit || flush.exitCode() != 0) {
        const QString reason = QString::fromLocal8Bit(flush.readAllStandardError()).trimmed();
        return reason.isEmpty()
                   ? QStringLiteral("resolvectl flush-caches: exit code %1").arg(flush.exitCode())
                   : reason;
    }
    return {};
}

} // namespace Tarn::HOSTS
