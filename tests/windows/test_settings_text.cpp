// The texts of the settings window's edits and memos as setting values and back.

#include "core/assocarrays.h"
#include "windows/settingsvalues.h"

#include <gtest/gtest.h>

using namespace Tarn;
using namespace Tarn::SettingsText;

namespace {

TEST(SettingsText, KeySetItemsAreTrimmedAndCountOnce)
{
    TAssoc set(true);
    // The split gives "a", "", " b ", "a" and "A". The empty piece and the second "a" fall out,
    // while "A" stays because case counts here.
    AddKeySetItems(set, QStringLiteral("a;; b ;a;A").split(u';'));
    EXPECT_EQ(set.ToText(QStringLiteral("|")), QStringLiteral("a|A|b"));
    TAssoc none(true);
    // Splitting an empty string gives one empty piece, not an empty list, so an empty field
    // depends on that piece being skipped.
    AddKeySetItems(none, QString().split(u' '));
    EXPECT_EQ(none.Count(), 0);
}

TEST(SettingsText, EnvironmentLinesParse)
{
    TAssoc map(true);
    // CRLF, CR and LF each end a line. "path" and "PATH" are one key and the first keeps its
    // value; a line splits at its first equals sign, and "=empty" goes under the empty name.
    ParseTextToArray(map, QStringLiteral("path = /x\r\nPATH=y\rno sign\nA = b = c\n=empty\n Lower = v "));
    EXPECT_EQ(map.Count(), 4);
    EXPECT_EQ(map["PATH"].Val().ToString(), QStringLiteral("/x"));
    EXPECT_EQ(map["A"].Val().ToString(), QStringLiteral("b = c"));
    EXPECT_EQ(map[""].Val().ToString(), QStringLiteral("empty"));
    EXPECT_EQ(map["LOWER"].Val().ToString(), QStringLiteral("v"));
}

TEST(SettingsText, EnvironmentLinesLineUpTheirEqualsSigns)
{
    TAssoc map(true);
    map.Add("PATH", QStringLiteral("/bin"));
    map.Add("APP_ENV", QString());
    map.Add("b", QStringLiteral("x"));
    // Names are padded to the longest, APP_ENV with 7 characters, so "b" gets 6 blanks. The order
    // ignores case, which puts "b" before "PATH".
    EXPECT_EQ(EnvironmentLines(map), QStringList({"APP_ENV = ", "b       = x", "PATH    = /bin"}));
    EXPECT_TRUE(EnvironmentLines(TAssoc(true)).isEmpty());
    // Read back, the padding goes.
    TAssoc back(true);
    ParseTextToArray(back, EnvironmentLines(map).join(u'\n'));
    EXPECT_EQ(back["PATH"].Val().ToString(), QStringLiteral("/bin"));
    EXPECT_EQ(back["APP_ENV"].Val().ToString(), QString());
}

TEST(SettingsText, PortsFallBackWhenTheyHoldNoNumber)
{
    // A number is stored in its plain form, so "0080" becomes "80", and -1 counts as a number.
    // 99999999999 does not fit an int and gives the fallback.
    const struct
    {
        const char *text;
        int fallback;
        const char *stored;
    } cases[] = {{"8080", 80, "8080"}, {" 8080 ", 80, "8080"}, {"0080", 80, "80"}, {"-1", 80, "-1"},
                 {"", 3000, "3000"},   {"http", 443, "443"},   {"80x", 80, "80"},  {"99999999999", 80, "80"}};
    for (const auto &c : cases) {
        EXPECT_EQ(PortText(QString::fromLatin1(c.text), c.fallback), QString::fromLatin1(c.stored)) << c.text;
    }
}

} // namespace
