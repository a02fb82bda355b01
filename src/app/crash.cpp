#include "app/crash.h"

#include "app/datatree.h"
#include "app/logs.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/logger.h"
#include "core/utils_files.h"
#include "core/writebehind.h"
#include "platform/crashreport.h"
#include "process/modulelock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace Tarn {

namespace {

constexpr qint64 EndWaitMs = 5000;

// The crashed run waits in its crash handler for this process. It is ended first: a run whose other
// threads go on would start the modules again that are stopped here. The general log is free once its
// last thread has gone, which can be after the first has become a zombie.
void EndCrashedRun(qint64 crashedPid)
{
    if (crashedPid > 0 && getppid() == pid_t(crashedPid)) {
        ::kill(pid_t(crashedPid), SIGKILL);
    }
    QElapsedTimer clock;
    clock.start();
    while (!Log::Logger.Open(Starter::GeneralLogFile(), Platform::LockedOpenMode::Append).isEmpty()) {
        if (clock.elapsed() > EndWaitMs) {
            return;
        }
        QThread::msleep(20);
    }
}

QString Message(const QString &reportFile, const QStringList &stopped)
{
    QString text =
        QStringLiteral("Corvane has ended after an internal fault. A report is in %1.").arg(reportFile);
    text += stopped.isEmpty() ? QStringLiteral("\n\nNo module that it had started was still running.")
                              : QStringLiteral("\n\nThe modules that it had started were stopped: %1.")
                                    .arg(stopped.join(QStringLiteral(", ")));
    return text;
}

} // namespace

void InstallCrashReporting()
{
    Platform::CrashReporterSetup setup;
    setup.ReportFile =
        Starter::RootDirOf(QCoreApplication::applicationDirPath()) + QStringLiteral("/bugreport.txt");
    setup.Version = Utils::File_GetVersion(QCoreApplication::applicationFilePath());
    setup.AfterReport = {QCoreApplication::applicationFilePath(), QString::fromLatin1(CrashBoxOption),
                         QString::number(QCoreApplication::applicationPid())};
    // The API log's last lines may still be on their way: they are what led up to the crash.
    setup.BeforeReport = &Log::TWriteBehind::FlushAllForCrash;
    Platform::InstallCrashReporter(setup);
}

int AfterCrash(qint64 crashedPid, const QString &reportFile)
{
    root_dir = Starter::RootDirOf(QCoreApplication::applicationDirPath());
    // Without the log the modules are stopped all the same; the box and the error output tell.
    EndCrashedRun(crashedPid);
    const QStringList stopped = ProcessController::StopLeftovers();
    Log::Logger.Close();

    const QString message = Message(reportFile, stopped);
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (Log::HasDisplay()) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Corvane"), message, QMessageBox::Close);
        box.exec();
    }
    return 0;
}

} // namespace Tarn
