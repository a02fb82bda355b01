#include "platform/system.h"

#include <QProcess>
#include <QRegularExpression>
#include <unistd.h>

namespace Tarn::Platform {

bool IsValidServiceName(const QString &name)
{
    // systemd's unit-name characters; a leading "-" would read as an option.
    static const QRegularExpression pattern(
        QStringLiteral("\\A[A-Za-z0-9:_.@\\\\][A-Za-z0-9:_.@\\\\-]{0,254}\\z"));
    return pattern.match(name).hasMatch();
}

bool IsServiceRunning(const QString &name)
{
    if (!IsValidServiceName(name)) {
        return false;
    }
    // The name goes to systemctl as one argument of its own; no shell reads it.
    QProcess systemctl;
    systemctl.setProcessChannelMode(QProcess::MergedChannels);
    systemctl.setStandardInputFile(QProcess::nullDevice());
    systemctl.setStandardOutputFile(QProcess::nullDevice());
    systemctl.start(QStringLiteral("systemctl"),
                    {QStringLiteral("--quiet"), QStringLiteral("is-active"), QStringLiteral("--"), name});
    constexpr int kQueryTimeoutMs = 10000;
    if (!systemctl.waitForFinished(kQueryTimeoutMs)) {
        systemctl.kill();
        systemctl.waitForFinished();
        return false;
    }
    return systemctl.exitStatus() == QProcess::NormalExit && systemctl.exitCode() == 0;
}

bool IsAdministrator()
{
    return geteuid() == 0;
}

QString SetPrivilege(const QString &, bool)
{
    // Linux grants what such privileges stand for (shutting the session down) without asking.
    return {};
}

TOsVersion SystemVersion()
{
    // Modules name the oldest Windows they run on; on Linux none of them is too old, so the system
    // counts as the newest Windows the program knows: 11, version 24H2.
    return {10, 0, 26100};
}

} // namespace Tarn::Platform
