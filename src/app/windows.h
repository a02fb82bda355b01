#pragma once

// The four auxiliary windows of the program (settings, log viewer, IDN converter and update notice):
// creating them, keeping them from closing before shutdown, and the texts start-up gives them. Each
// start-up step applies to the windows made so far and is kept for those made later.

#include <functional>

class QWidget;

namespace Tarn {

class TConverterForm;
class TLogForm;
class TSettingsForm;

// The update notice, made hidden by the program entry after the main window.
void CreateUpdateWindow();

// The other three are made hidden when first wanted, with the texts start-up has given them by then,
// so that a start does not wait for hundreds of widgets that most runs never show. Like the main window they
// only hide on a close request until shutdown allows closing; whatever is left of them goes when the
// application quits.
TSettingsForm *SettingsWindow();
TLogForm *LogWindow();
TConverterForm *ConverterWindow();

// The program's windows never close on their own: until shutdown has set can_exit, a close request
// only hides the window. Once can_exit is set the window closes and is freed. closeQuery, when given,
// is the window's own part of every close request and runs after it was answered.
void HideInsteadOfClose(QWidget *window, std::function<void()> closeQuery = {});

} // namespace Tarn

// The texts that start-up gives the auxiliary windows in the chosen language, once per run.
namespace Tarn::Starter {

// The settings window's help pages in settings.general.lang (English when a page is missing). Runs
// before the language file is read.
void LoadSettingsHelp();

// Captions, hints, lists and the log tree's menu items of the settings window, the log viewer and the
// IDN converter, from App['lang'].
void FillWindowTexts();

// Whether the log viewer groups the projects: settings.menu.show_projects_in_groups as read with the
// installation.
void SetLogGrouping(bool group);

} // namespace Tarn::Starter
