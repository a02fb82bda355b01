#pragma once

// The parts of the tray menu, each appended to the popup of the build in this order.

namespace Tarn::Menu {

struct TBuild;

// One entry per project, grouped by top-level domain or category, disabled ones in the archive.
void AddProjects(TBuild &build);
// One entry per module with its commands and profile choice.
void AddModules(TBuild &build);
// One entry per addon that has commands.
void AddAddons(TBuild &build);
// The program's own commands and categories of App['menu']['.root'].
void AddProgramCommands(TBuild &build);
// The entry that switches every module off.
void AddAllOff(TBuild &build);
// Restart and Exit.
void AddRestartAndExit(TBuild &build);

} // namespace Tarn::Menu
