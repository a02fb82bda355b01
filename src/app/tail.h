#pragma once

// The start-up's tail, once the working folders, the logs and the lock file are in place: the system
// checks, the HTTP server and the program menu, the installation checks, then reading the
// installation, the start check and the autostart of the modules.

namespace Tarn::Starter {

// Runs the whole tail in order. A fatal step reports, sets RunState to ExitRequested and returns false
// at once; the first main tick then shuts the program down. Raises on a value of App that the earlier
// start-up did not leave behind (the caller reports it as fatal). Main thread, before the message loop.
bool InitTail();

// From the emptied console folder to the autostart: environment, stray batch file, inherited
// environment, tray icon, the API's host names, the installation, the log viewer's grouping, the task timer
// and pool, the start check, Started and selfchecked, and the modules queued "on" (enabled) or "init". False
// when fatal.
bool ReadInstallationAndStart();

// Every module, in natural order of its name, queued "on" when enabled and "init" otherwise, as a
// system command; returns whether any was queued. Nothing while Started is false or the program stops.
bool QueueModules();

} // namespace Tarn::Starter
