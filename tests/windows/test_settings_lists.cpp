// The drop-down lists of the settings window: their items and how stored values select them.

#include "windows/settingsvalues.h"

#include <QComboBox>
#include <gtest/gtest.h>

using namespace Tarn::SettingsLists;

namespace {

// Puts "Do not change" in front of the 153 code page items, so the list holds 154 and an empty
// stored value has an item to select. The caller keeps the list; the returned pointer is its own
// argument.
QComboBox *CodePages(QComboBox &list)
{
    list.addItems(CodePageItems());
    list.insertItem(0, QStringLiteral("Do not change"));
    return &list;
}

TEST(SettingsLists, ItemsAreTheFormsEntries)
{
    const QStringList pages = CodePageItems();
    EXPECT_EQ(pages.size(), 153);
    EXPECT_EQ(pages.mid(0, 3), QStringList({"System", "037 (IBM037)", "437 (IBM437)"}));
    EXPECT_EQ(pages.last(), QStringLiteral("65001 (utf-8)"));
    const QStringList zones = TimeZoneItems();
    EXPECT_EQ(zones.size(), 28);
    EXPECT_EQ(zones.mid(0, 3), QStringList({"System", "Etc/GMT+12 (UTC-12:00)", "Etc/GMT+11 (UTC-11:00)"}));
    // The Etc names count hours west of Greenwich, so their sign is the reverse of the offset in
    // brackets. "System", twelve western zones, Etc/GMT and fourteen eastern ones make 1 + 12 + 1
    // + 14 = 28, which puts Etc/GMT at index 13.
    EXPECT_EQ(zones.at(12), QStringLiteral("Etc/GMT+1 (UTC-01:00)"));
    EXPECT_EQ(zones.at(13), QStringLiteral("Etc/GMT (UTC+00:00)"));
    EXPECT_EQ(zones.at(14), QStringLiteral("Etc/GMT-1 (UTC+01:00)"));
    EXPECT_EQ(zones.last(), QStringLiteral("Etc/GMT-14 (UTC+14:00)"));
}

TEST(SettingsLists, StoredValuesSelectTheirItems)
{
    // A bare number or zone name finds its item by the text before the blank, a whole item text is
    // found ignoring case, and an empty value takes the first item.
    const struct
    {
        bool timeZones;
        const char *value;
        const char *selected;
        int count; // items afterwards
    } cases[] = {
        {false, "1200", "1200 (utf-16)", 154},
        {false, "709", "709", 154},
        {false, "65001", "65001 (utf-8)", 154},
        {false, "", "Do not change", 154},
        {false, "system", "System", 154},
        {false, "1200 (UTF-16)", "1200 (utf-16)", 154},
        {false, "99999", "99999", 155}, // kept as an item of its own
        {true, "Etc/GMT+1", "Etc/GMT+1 (UTC-01:00)", 28},
        {true, "Etc/GMT", "Etc/GMT (UTC+00:00)", 28},
        {true, "", "System", 28},
        {true, "Europe/Berlin", "Europe/Berlin", 29},
    };
    for (const auto &c : cases) {
        QComboBox list;
        if (c.timeZones) {
            list.addItems(TimeZoneItems());
        } else {
            CodePages(list);
        }
        SetComboBoxItemByValue2(&list, QString::fromLatin1(c.value));
        EXPECT_EQ(list.currentText(), QString::fromLatin1(c.selected)) << c.value;
        EXPECT_EQ(list.count(), c.count) << c.value;
        // The kept item goes once another value is selected.
        SetComboBoxItemByValue2(&list, QStringLiteral("System"));
        // Both lists hold "System", so this second value needs no extra item: after "99999" the
        // count falls from 155 back to 154.
        EXPECT_EQ(list.count(), c.timeZones ? 28 : 154);
    }
}

TEST(SettingsLists, WholeItemsMatchIgnoringCase)
{
    QComboBox themes;
    themes.addItems({"Cobalt", "Default", "Dualtone"});
    SetComboBoxItemByValue(&themes, QStringLiteral("dualtone"));
    EXPECT_EQ(themes.currentText(), QStringLiteral("Dualtone"));
    // A prefix is no match: the value is kept as an item.
    SetComboBoxItemByValue(&themes, QStringLiteral("Dual"));
    EXPECT_EQ(themes.currentText(), QStringLiteral("Dual"));
    // The null string selects the first theme instead of adding an empty item, and "Dual" is
    // dropped, so four items become three.
    SetComboBoxItemByValue(&themes, QString());
    EXPECT_EQ(themes.currentIndex(), 0);
    EXPECT_EQ(themes.count(), 3);
}

TEST(SettingsLists, TextBeforeTheFirstBlank)
{
    QComboBox list;
    // setEditText has no effect on a list that is not editable.
    list.setEditable(true);
    // A text without a blank comes back whole. " x" starts with one, so nothing stands before it.
    const std::pair<const char *, const char *> cases[] = {
        {"866 (cp866)", "866"}, {"Etc/GMT-3 (UTC+03:00)", "Etc/GMT-3"}, {"709", "709"}, {" x", ""}};
    for (const auto &[text, stored] : cases) {
        list.setEditText(QString::fromLatin1(text));
        EXPECT_EQ(GetTextBeforeSpace(&list), QString::fromLatin1(stored)) << text;
    }
}

TEST(SettingsLists, IndexWithoutAnItemIsKept)
{
    QComboBox list;
    list.addItems({"auto", "on", "off"});
    // Index 3 is one past the last of three items. The list selects nothing, but ComboBoxIndex
    // still returns 3, so a number without an item is not lost.
    SetComboBoxIndex(&list, 3);
    EXPECT_EQ(list.currentIndex(), -1);
    EXPECT_EQ(ComboBoxIndex(&list), 3);
    SetComboBoxIndex(&list, 1);
    EXPECT_EQ(ComboBoxIndex(&list), 1);
    // Setting index 1 has replaced the remembered 3, so an emptied selection now reads as -1.
    list.setCurrentIndex(-1);
    EXPECT_EQ(ComboBoxIndex(&list), -1);
}

} // namespace
