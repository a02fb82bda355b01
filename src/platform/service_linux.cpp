#include "platform/service.h"

#include <QProcess>
#include <QRegularExpression>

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

} // namespace Tarn::Platform
