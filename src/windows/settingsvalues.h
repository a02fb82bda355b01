#pragma once

// How the settings window's widgets show setting values and give them back. Its drop-down lists: their
// fixed items, and how a stored value selects an item and an item gives back the stored value. A stored
// value that no item stands for is shown as an extra item of its own, so that a save of other settings
// writes it back unchanged.

#include <QString>
#include <QStringList>

class QComboBox;

namespace Tarn::AssocArrays {

class TAssoc;

} // namespace Tarn::AssocArrays

namespace Tarn::SettingsLists {

// "System" and the code pages, numbers first: "037 (IBM037)" ... "65001 (utf-8)".
QStringList CodePageItems();
// "System" and one item per whole-hour offset, "Etc/GMT+12 (UTC-12:00)" ... "Etc/GMT-14 (UTC+14:00)".
QStringList TimeZoneItems();

// The part of the list's current text before its first blank; the whole text without one.
QString GetTextBeforeSpace(const QComboBox *ComboBox);

// Selects the item whose text equals Value, letter case not counting (also the engine lists).
void SetComboBoxItemByValue(QComboBox *ComboBox, const QString &Value);
// Selects the first item that equals Value or begins with Value and one blank, letter case not counting
// ("1200" selects "1200 (utf-16)", not "12000 (utf-32)").
void SetComboBoxItemByValue2(QComboBox *ComboBox, const QString &Value);
// Selects item index; an index without an item selects none and is kept for ComboBoxIndex.
void SetComboBoxIndex(QComboBox *ComboBox, int index);
// The selected index, or while none is selected the index SetComboBoxIndex kept (-1 without one).
int ComboBoxIndex(const QComboBox *ComboBox);

// For SetComboBoxItemByValue and SetComboBoxItemByValue2: an empty Value selects item 0; any other Value
// without an item is appended as an item of its own and selected. Such an item goes again at the next
// selection.

} // namespace Tarn::SettingsLists

namespace Tarn::SettingsText {

// How the settings window turns the texts of its edits and memos into setting values and back: key
// sets, the environment list and port numbers.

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

namespace Tarn {

// Appends to AComboBox, after the entries it has, the name without extension of every file in APath
// whose extension is AExt (either letter case), in the folder's listing order; folders are skipped.
// Then selects position 0. A missing or empty folder adds nothing.
void FillComboBoxWithFilesByExt(QComboBox *AComboBox, const QString &APath, const QString &AExt);

} // namespace Tarn
