#pragma once

// An exception must never leave a timer tick, an event handler or a pool task: the event loop would
// end the program, a pool thread would end it at once. Handlers run their work through RunGuarded,
// pool tasks through RunPoolTask; both report and swallow it.

#include <QString>
#include <functional>

namespace Tarn {

// Runs work; an exception it throws becomes an ERROR block in the general log with where as Object and
// the exception's message as Reason. Main thread (the report reads App).
void RunGuarded(const QString &where, const std::function<void()> &work);

// What a pool task tells of its failure; runs on the main thread with the exception's message.
using TPoolFailure = std::function<void(const QString &reason)>;

// Runs a pool task's work on the calling pool thread. An exception it throws is handed to report on
// the main thread, or without one becomes the ERROR block of RunGuarded. A report that fails in turn,
// or that the main thread no longer takes (the program ends), is left as a plain line in the general
// log; nothing leaves the task.
void RunPoolTask(const QString &where, const std::function<void()> &work, const TPoolFailure &report = {});

} // namespace Tarn
