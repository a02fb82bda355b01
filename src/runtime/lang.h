#pragma once

// The message table App['lang']: the reader that fills it from language files (the program's own first,
// then one per module, addon and project, all in one key space, so no file can redefine a key that
// another one gave) and the lookups every subsystem reports through.

#include <QString>

namespace Tarn {

// The text of App['lang'][Key], or DefaultMsg while App, the table or that text is missing. Main thread
// only; never throws.
QString GetLocalizedMessage(const QString &Key, const QString &DefaultMsg);

// The text of App['lang'][key]. A missing key (or a table not read yet) yields the key itself, so a
// report still names what it is about instead of failing in turn. Main thread only; never throws.
QString Lang(const QString &key);

// Reads <Folder>/<current language>.ini, or <Folder>/English.ini when there is none (file names found
// ignoring case, an exact match first), section [main], into App['lang']. Returns "" when the file was
// read whole or there was none, else the error text; keys read before an error stay. Main thread.
// Raises the data tree's missing-key error when the program settings (the current language) are not
// loaded yet.
[[nodiscard]] QString ReadLangFile(const QString &Folder);

} // namespace Tarn
