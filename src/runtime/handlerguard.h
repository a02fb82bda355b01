#pragma once

// An exception must never leave a timer tick, an event handler or a pool task: the event loop would
// end the program. Handlers run their work through RunGuarded, which reports and swallows it.

#include <QString>
#include <functional>

namespace Tarn {

// Runs work; an exception it throws becomes an ERROR block in the general log with where as Object and
// the exception's message as Reason. Main thread (the report reads App).
void RunGuarded(const QString &where, const std::function<void()> &work);

} // namespace Tarn
