/*
 * Checks small text helpers one by one, without the App tree or the process environment: those
 * that form batch lines, those that clean a path list and those that build a NUL-ended block. A
 * block starts from an empty string or from EnvBlock_Start, takes its entries through
 * EnvBlock_Append and is closed by EnvBlock_Finish.
 */
#include "catalogue/envparts.h"

#include <gtest/gtest.h>

using namespace Tarn::Env;

namespace {

const QChar Nul(0);

TEST(EnvLines, KeepTheFormsTheCommandLineToolReads)
{
    EXPECT_EQ(EnvLine_Set("APP_ENV", "dev"), "set \"APP_ENV=dev\"");
    EXPECT_EQ(EnvLine_Clear("APP_ENV"), "set \"APP_ENV=\"");
    // This form and the next exclude each other: the argument "add", in any letter case, prepends,
    // and anything else replaces. The quotes around %1 keep the comparison valid when no argument
    // is given.
    EXPECT_EQ(EnvLine_PathReplace("/r/bin:/usr/bin"),
              "if /i not \"%1\"==\"add\" set \"PATH=/r/bin:/usr/bin\"");
    EXPECT_EQ(EnvLine_PathPrepend("/r/bin"), "if /i \"%1\"==\"add\" set \"PATH=/r/bin:%PATH%\"");
}

TEST(EnvLines, RefuseWhatWouldEndOrSplitTheLine)
{
    // A quote would close the quoted argument early and a line feed or carriage return would end
    // the line, while & and % may pass.
    const std::pair<QString, bool> values[] = {
        {"plain value; with & and %", true},
        {"say \"hi\"", false},
        {"two\nlines", false},
        {"cr\r", false},
        {QString("nul") + Nul, false},
        {"", true},
    };
    for (const auto &[value, carried] : values)
        EXPECT_EQ(EnvLine_CanCarry(value), carried) << value.toStdString();

    // Accepted names consist of ASCII letters, digits and underscores and do not begin with a
    // digit.
    const std::pair<QString, bool> names[] = {
        {"A", true},   {"http_proxy", true}, {"_X1", true},  {"BASH_FUNC_f%%", false},
        {"1A", false}, {"A\"", false},       {"A-B", false}, {"A.B", false},
        {"", false},   {"\u00c4", false},    {"A B", false}, {"A=B", false},
    };
    for (const auto &[name, valid] : names)
        EXPECT_EQ(EnvLine_IsName(name), valid) << name.toStdString();
}

TEST(PathList, DropsEmptyElements)
{
    EXPECT_EQ(PathList_Split("::/a::/b:"), QStringList({"/a", "/b"}));
    EXPECT_EQ(PathList_Normalize(":/a::/b:"), "/a:/b");
    EXPECT_EQ(PathList_Normalize(""), "");
    EXPECT_EQ(PathList_Join({"/a", "/b"}), "/a:/b");
}

TEST(EnvBlock, EndsEveryEntryAndTheBlock)
{
    QString block;
    EXPECT_TRUE(EnvBlock_Append(block, "A", "1"));
    EXPECT_TRUE(EnvBlock_Append(block, "B", ""));
    EnvBlock_Finish(block);
    // An empty value still makes an entry, "B=", with its own NUL.
    EXPECT_EQ(block, QString("A=1") + Nul + "B=" + Nul + Nul);

    QString empty;
    EnvBlock_Finish(empty);
    EXPECT_EQ(empty, QString(Nul));

    // In the last row the value would read as a second entry, B=y; an equals sign in a name would
    // move the point where the value begins.
    for (const auto &[name, value] : {std::pair<QString, QString>{"", "x"},
                                      {"A=B", "x"},
                                      {QString("A") + Nul, "x"},
                                      {"A", QString("x") + Nul + "B=y"}}) {
        QString refused;
        EXPECT_FALSE(EnvBlock_Append(refused, name, value));
        EXPECT_TRUE(refused.isEmpty());
    }
}

TEST(EnvBlock, StartFromASettingEndsItsLastEntry)
{
    // A missing final NUL is added and an existing one is not doubled. Empty stays empty, because
    // a leading NUL would read as the end of the block.
    const std::pair<QString, QString> cases[] = {
        {"", ""},
        {"A=1", QString("A=1") + Nul},
        {QString("A=1") + Nul, QString("A=1") + Nul},
        {QString("A=1") + Nul + "B=2", QString("A=1") + Nul + "B=2" + Nul},
    };
    for (const auto &[setting, started] : cases) {
        QString block = EnvBlock_Start(setting);
        EXPECT_EQ(block, started);
        EnvBlock_Append(block, "C", "3");
        EnvBlock_Finish(block);
        EXPECT_TRUE(block.endsWith(QString("C=3") + Nul + Nul));
        EXPECT_TRUE(block.startsWith(started + "C=3"));
    }
}

} // namespace
