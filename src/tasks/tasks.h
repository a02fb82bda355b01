#pragma once

// The runner of the projects' scheduled tasks.

namespace Tarn::Tasks {

// Registers the enabled, not defective tasks of App['tasks'] with ChronScheduler. Called once, by the
// one-shot task timer of the main window. Main thread only.
void InitTasks();

} // namespace Tarn::Tasks
