#pragma once

// The stop step of the command pass: takes an "off" entry whose module is idle, refuses what cannot be
// stopped, records a user's "off" in the module's user state, finishes at once when the module has no
// process and otherwise runs the stop task on the worker pool.

#include <QString>
#include <QtGlobal>

namespace Tarn::ProcessController {

// Main thread, inside the pass; P is the module's current profile.
void StopStep(qint64 id, const QString &M, const QString &P);

} // namespace Tarn::ProcessController
