#include "app/crash.h"

#include "app/datatree.h"
#include "core/log.h"
#include "core/utils_files.h"
#include "platform/crashreport.h"

#include <QApplication>
#include <QMessageBox>

namespace Tarn {

void InstallCrashReporting()
{
    Platform::CrashReporterSetup setup;
    setup.ReportFile =
        Starter::RootDirOf(QCoreApplication::applicationDirPath()) + QStringLiteral("/bugreport.txt");
    setup.Version = Utils::File_GetVersion(QCoreApplication::applicationFilePath());
    if (Log::HasDisplay()) {
        setup.Box = {QCoreApplication::applicationFilePath(), QString::fromLatin1(CrashBoxOption)};
    }
    Platform::InstallCrashReporter(setup);
}

int ShowCrashBox(const QString &reportFile)
{
    QMessageBox box(
        QMessageBox::Critical, QStringLiteral("Corvane"),
        QStringLiteral("Corvane has ended after an internal fault. A report is in %1.").arg(reportFile),
        QMessageBox::Close);
    box.exec();
    return 0;
}

} // namespace Tarn
