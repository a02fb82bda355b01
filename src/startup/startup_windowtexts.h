#pragma once

// The texts that start-up gives the auxiliary windows in the chosen language, once per run.

namespace Tarn::Starter {

// The settings window's help pages in settings.general.lang (English when a page is missing). Runs
// before the language file is read.
void LoadSettingsHelp();

// Captions, hints, lists and the log tree's menu items of the settings window, the log viewer and the
// IDN converter, from App['lang']. Windows that were not created are left out.
void FillWindowTexts();

} // namespace Tarn::Starter
