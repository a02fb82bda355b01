#pragma once

// The four auxiliary windows of the program: settings, log viewer, IDN converter and update notice.

namespace Tarn {

// Creates them hidden, in this order, after the main window: SettingsForm, LogForm, ConverterForm,
// UpdateForm. Like the main window they only hide on a close request until shutdown allows closing;
// whatever is left of them goes when the application quits.
void CreateAuxiliaryWindows();

} // namespace Tarn
