#pragma once

// The catalogues merge the menu files of modules, addons and projects, but the reader belongs to the
// tray menu, which builds on the catalogue; start-up hands the reader down (Menu::ReadMenuFile).

#include <QString>

namespace Tarn::Init {

using TMenuFileReader = QString (*)(const QString &MenuFile);

void SetMenuFileReader(TMenuFileReader reader);

// Merges the menu file into App['menu']: "" when it was read or does not exist, else the error text
// (also when the file exists and no reader was handed down). Main thread.
QString MergeMenuFile(const QString &MenuFile);

} // namespace Tarn::Init
