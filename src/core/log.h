#pragma once

// The program's reporting: one-line entries in the general, scheduler and API logs, framed error
// reports, the error fields of a queued command, title blocks for module logs, and the last-resort
// channel for start-up failures before the logs can be written.

#include "core/logger.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace Tarn::Log {

// The exit code that means "the process gave none"; reports leave it out.
constexpr std::uint32_t NoExitCode = 259;

// logs/general.log, logs/scheduler.log and logs/api.log; start-up opens them. They are never destroyed,
// so a pool thread that still logs while the process exits finds them intact. The API log is written
// behind: its entries reach the file once the server has sent the reply (WebLogger.WritePending), and
// all of them by Close, the exit or a crash report.
extern TLogger &Logger;
extern TLogger &SchedulerLogger;
extern TLogger &WebLogger;

// One entry, trimmed and without NUL characters. Any thread; never raises: an entry that cannot be
// written is lost.
void Log(const QString &msg);
void SLog(const QString &msg);
void WLog(const QString &msg);

// The framed report: a rule, the head (ERROR, or WARNING when not_defect), a rule, one line per field
// that is set, a closing rule. Labels come from App['lang'] once its `warning` text is there, else
// they are English. Main thread (reads App).
QString FormatLogMessage(const QString &cmd, const QString &ModuleName, const QString &domen,
                         const QString &task, const QString &obj, const QString &msg, const QString &descr,
                         bool not_defect, std::uint32_t exit_code);
// The report in the general log (no project, no task) / in the scheduler log (no module). Main thread.
void ErrLog(const QString &cmd, const QString &ModuleName, const QString &obj, const QString &msg,
            const QString &descr, bool not_defect = false, std::uint32_t exit_code = NoExitCode);
void SErrLog(const QString &cmd, const QString &domen, const QString &task, const QString &obj,
             const QString &msg, const QString &descr, bool not_defect = false,
             std::uint32_t exit_code = NoExitCode);

// Writes the error fields of the queued command cmd_number, `error` last, so a reader that sees it
// true finds the other fields complete. Nothing when the command is gone. Main thread.
void AddErr(std::int64_t cmd_number, const QString &obj, const QString &msg, const QString &descr,
            bool not_defect = false, std::uint32_t exit_code = NoExitCode);

// A rule, the stamp and the trimmed text, a rule, each line ended by CR LF: the head of a module log.
// Any thread.
QString Logline(const QString &msg);

// True when a box can be seen: a display exists and the platform is not the offscreen one of the
// tests, where a box would wait for a click that never comes. Any thread.
bool HasDisplay();

// Shows a start-up failure: on stderr when it is a terminal, when there is no display or when no box
// is set, otherwise in the box that the window layer set. The process exit code becomes 1 either way.
void DebugLog(const QString &msg);
using TDebugBox = std::function<void(const QString &msg)>;
void SetDebugLogBox(TDebugBox box);

} // namespace Tarn::Log
