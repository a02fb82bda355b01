#pragma once

// The reader that fills the message table App['lang'] from language files: the program's own first,
// then one per module, addon and project, all in one key space, so no file can redefine a key that
// another one gave.

#include <QString>

namespace Tarn::Menu {

// Reads <Folder>/<current language>.ini, or <Folder>/English.ini when there is none (file names found
// ignoring case, an exact match first), section [main], into App['lang']. Returns "" when the file was
// read whole or there was none, else the error text; keys read before an error stay. Main thread.
// Raises the data tree's missing-key error when the program settings (the current language) are not
// loaded yet.
QString ReadLangFile(const QString &Folder);

} // namespace Tarn::Menu
