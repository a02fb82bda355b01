#pragma once

// The language of the run: the message table, its required keys and the program's language file.

#include <QStringList>

namespace Tarn::Starter {

// Creates App['lang'] empty; the help panes and the language file need the resolved language first.
void CreateLanguageTable();

// Reads system/lang/<language>.ini (English.ini when there is none) and checks the required keys in
// their order; false, reported in the general log, on a read error or at the first missing key. Then
// fills Description.
bool LoadLanguage();

// The language keys that every language file must hold: start-up refuses to run without any of them.
QStringList RequiredLanguageKeys();

} // namespace Tarn::Starter
