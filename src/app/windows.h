#pragma once

// The four auxiliary windows of the program (settings, log viewer, IDN converter and update notice):
// creating them, keeping them from closing before shutdown, and the texts start-up gives them.

#include <functional>

class QWidget;

namespace Tarn {

// Creates them hidden, in this order, after the main window: SettingsForm, LogForm, ConverterForm,
// UpdateForm. Like the main window they only hide on a close request until shutdown allows closing;
// whatever is left of them goes when the application quits.
void CreateAuxiliaryWindows();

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
// IDN converter, from App['lang']. Windows that were not created are left out.
void FillWindowTexts();

} // namespace Tarn::Starter
