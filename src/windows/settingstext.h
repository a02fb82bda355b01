#pragma once

// How the settings window turns the texts of its edits and memos into setting values and back: key
// sets, the environment list and port numbers.

#include <QString>
#include <QStringList>

namespace Tarn::AssocArrays {
class TAssoc;
} // namespace Tarn::AssocArrays

namespace Tarn::SettingsText {

// Adds each piece, trimmed of the characters up to U+0020, as a key of set; empty pieces are skipped and
// a repeated piece counts once, at its first occurrence (letter case counting).
void AddKeySetItems(AssocArrays::TAssoc &set, const QStringList &pieces);

// Adds one name with its value per line of Text (lines end at CR LF, LF or CR) that holds "=": the name
// is the text before the first "=", trimmed and upper-cased, the value the trimmed rest. The first line
// of a name wins; lines without "=" are skipped.
void ParseTextToArray(AssocArrays::TAssoc &map, const QString &Text);

// The lines of the environment memo for map: names sorted by the user's locale ignoring case, each padded
// with blanks to the longest name, then " = " and the value, so that the equals signs form a column.
QStringList EnvironmentLines(const AssocArrays::TAssoc &map);

// S followed by blanks up to Len characters; a longer S stays whole.
QString PadRight(const QString &S, qsizetype Len);

// The trimmed text as a decimal 32-bit integer written out again ("0080" gives "80"), or fallback when
// it holds none.
QString PortText(const QString &text, int fallback);

} // namespace Tarn::SettingsText
