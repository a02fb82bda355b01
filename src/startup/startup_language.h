#pragma once

// The program's own language file at start: read into App['lang'], every required key checked, the
// size-unit words taken from it.

namespace Tarn::Starter {

// Creates App['lang'] empty; the help panes and the language file need the resolved language first.
void CreateLanguageTable();

// Reads system/lang/<language>.ini (English.ini when there is none) and checks the required keys in
// their order; false, reported in the general log, on a read error or at the first missing key. Then
// fills Description.
bool LoadLanguage();

} // namespace Tarn::Starter
