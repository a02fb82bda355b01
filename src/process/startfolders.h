#pragma once

// The first stages of a module start: the profile's clean folders are emptied and its work folders made.

namespace Tarn::Launcher {

struct StartTaskRecord;

// Empties every existing clean folder (the folder itself stays); one that does not exist is skipped.
// False once a failure is reported.
bool CleanFolders(StartTaskRecord &task);

// Creates every missing work folder with its missing parents. False once a failure is reported.
bool CreateWorkFolders(StartTaskRecord &task);

} // namespace Tarn::Launcher
