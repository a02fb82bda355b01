#pragma once

// Waiting for a condition in a test, never for a fixed time.

#include <QtGlobal>
#include <functional>

namespace Tarn::Testing {

// Serves the thread's events, as its event loop would, until done() holds; false after timeoutMs.
bool ServeUntil(const std::function<bool()> &done, qint64 timeoutMs);

} // namespace Tarn::Testing
