#pragma once

// The drop-down lists of the settings window: their fixed items, and how a stored value selects an item
// and an item gives back the stored value. A stored value that no item stands for is shown as an extra
// item of its own, so that a save of other settings writes it back unchanged.

#include <QString>
#include <QStringList>

class QComboBox;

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
