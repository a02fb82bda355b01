#pragma once

// The start step of the command pass: takes an "on" or "init" entry whose module is idle, refuses what
// cannot start, reloads the module's profiles, records a user's choice in the module's user state,
// checks services, misplaced MySQL option files and exclusive categories, freezes the supervision values
// and hands copies of everything the start needs to the start task on the worker pool.

#include "process/launcher.h"

#include <QString>
#include <functional>

namespace Tarn::ProcessController {

// Main thread, inside the pass. Leaves an error in the entry or hands the start over; P is the module's
// current profile.
void StartStep(qint64 id, const QString &M, QString P);

// Where a prepared start goes: by default the start task of Launcher::Start on the shared pool. An empty
// function restores that default.
using TStartHandOver = std::function<void(Launcher::StartInputs inputs)>;
void SetStartHandOver(TStartHandOver handOver);

} // namespace Tarn::ProcessController
