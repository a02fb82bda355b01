#pragma once

// The crash reporter: on a fatal signal or an exception that nobody catches, a report (the time, the
// program's version, the signal or the exception's text, the stack) is appended to a file that keeps
// at most CrashReportLimit bytes, its oldest reports dropped first; nothing is sent anywhere. What is
// to be done before the report (logs still on their way) is done first. Where a program to run after
// the report is set, it runs and is waited for; then the program ends.

#include <QString>
#include <QStringList>
#include <cstddef>

namespace Tarn::Platform {

inline constexpr std::size_t CrashReportLimit = 1024000;
// The first line of every report: where the oldest report ends when it is dropped.
inline constexpr char CrashReportHead[] = "---- Corvane crash report ----\n";

struct CrashReporterSetup
{
    QString ReportFile;
    QString Version;
    // The program to run after the report is written, with its arguments; the report file's path is
    // added last. The crashed program ends once it has ended. Empty: none.
    QStringList AfterReport;
    // Run first, before the report is built: must be async-signal-safe (it runs in the signal handler
    // while the other threads go on). Null: none.
    void (*BeforeReport)() noexcept = nullptr;
};

// Once, on the main thread, early in the program's life.
void InstallCrashReporter(const CrashReporterSetup &setup);

// Appends report to the file at path, dropping whole reports from its front so that at most limit
// bytes remain (a report larger than limit is cut to it), and replaces the file by a rename.
// Async-signal-safe; limit must not exceed CrashReportLimit. False when the file could not be written.
bool AppendCrashReport(const char *path, const char *report, std::size_t size, std::size_t limit);

// Writes all of data to fd, again after an interrupted write. Async-signal-safe; false when a write
// failed.
bool WriteAll(int fd, const char *data, std::size_t size) noexcept;

} // namespace Tarn::Platform
