#pragma once

// Menu files: the installation, every module, addon and project add their own commands to the tray
// menu with an INI file of one section per item. The items are merged into App['menu'], numbered by
// menu_counter, so that they keep the order in which the files first name them.

#include <QString>

namespace Tarn::Catalogue {

// Reads MenuFile into App['menu'] when it exists. Returns "" when it was read or does not exist, else
// the message of the error that stopped the reading; items merged before it stay. Main thread.
[[nodiscard]] QString ReadMenuFile(const QString &MenuFile);

} // namespace Tarn::Catalogue
