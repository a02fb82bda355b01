#include "catalogue/banner.h"

#include <QStringList>
#include <gtest/gtest.h>

using Tarn::Env::Add_Warning;

namespace {

// Column n (from 1) of a banner line after its prefix.
QChar At(const QString &content, int column)
{
    return column <= content.size() ? content[column - 1] : QChar(u' ');
}

QString Columns(const QString &content, int first, int last)
{
    return content.mid(first - 1, last - first + 1);
}

bool OnlySpaces(const QString &text)
{
    return text.count(u' ') == text.size();
}

QStringList BannerLines(const QString &comment, const QString &kind, bool hosts)
{
    const QString banner = Add_Warning(QString(), comment, kind, hosts);
    EXPECT_TRUE(banner.endsWith("\r\n"));
    QStringList lines = banner.split("\r\n");
    lines.removeLast();
    return lines;
}

TEST(Banner, LaysOutTheSignForEveryKind)
{
    const std::pair<const char *, const char *> notes[] = {
        {"module", "next module initialization!"},   {"addon", "next addon initialization!"},
        {"program", "next program initialization!"}, {"hosts", "the CVN updates this file!"},
        {"anything", "next initialization!"},
    };
    const QString rule = " " + QString(83, u'-');
    for (const QString comment : {"#", ";;"}) {
        for (const bool hosts : {false, true}) {
            for (const auto &[kind, note] : notes) {
                SCOPED_TRACE(QString("%1 %2 %3").arg(comment, kind).arg(hosts).toStdString());
                const QStringList lines = BannerLines(comment, kind, hosts);
                ASSERT_EQ(lines.size(), 28);
                QStringList content;
                for (const QString &line : lines) {
                    ASSERT_TRUE(line.startsWith(comment));
                    content << line.mid(comment.size());
                }
                EXPECT_EQ(content[0], rule);
                EXPECT_EQ(content[27], rule);
                EXPECT_EQ(content[7], QString());
                EXPECT_EQ(content[26], QString());
                for (int line = 2; line <= 7; ++line)
                    EXPECT_LE(content[line - 1].size(), 84) << line;
                for (int line = 9; line <= 26; ++line)
                    EXPECT_NE(content[line - 1].back(), u' ') << line;

                EXPECT_EQ(Columns(content[8], 26, 72), QString(47, u'-'));
                EXPECT_EQ(content[8].size(), 72);
                EXPECT_EQ(At(content[9], 26), u'|');
                EXPECT_TRUE(OnlySpaces(Columns(content[9], 27, 71)));
                for (int line = 10; line <= 14; ++line) {
                    EXPECT_EQ(At(content[line - 1], 72), u'|') << line;
                    EXPECT_EQ(content[line - 1].size(), 72) << line;
                }
                const QString word = hosts ? "text" : "file";
                EXPECT_EQ(Columns(content[10], 33, 71), "Do not edit this " + word + ", as you will     ");
                EXPECT_TRUE(OnlySpaces(Columns(content[11], 33, 34)));
                EXPECT_EQ(Columns(content[11], 35, 71), "lose all your changes upon the       ");
                const QString field = Columns(content[12], 33, 66);
                const int pad = (34 - int(QString(note).size())) / 2;
                EXPECT_EQ(field.trimmed(), note);
                EXPECT_EQ(field.indexOf(note), pad);
                EXPECT_TRUE(OnlySpaces(Columns(content[12], 67, 71)));
                EXPECT_TRUE(OnlySpaces(Columns(content[13], 33, 71)));
                EXPECT_EQ(Columns(content[14], 31, 72), QString(42, u'-'));
                EXPECT_EQ(content[14].size(), 72);
                for (int line = 16; line <= 26; ++line)
                    EXPECT_LE(content[line - 1].size(), 39) << line;
            }
        }
    }
}

TEST(Banner, CentresTheModuleNoteAsDocumented)
{
    const QStringList lines = BannerLines("#", "module", false);
    EXPECT_EQ(lines[12].mid(33, 34), "   next module initialization!    ");
}

TEST(Banner, PrefixesTheTextAndKeepsItWithoutAComment)
{
    EXPECT_EQ(Add_Warning("body\r\n", "", "hosts", true), "body\r\n");
    const QString withBody = Add_Warning("body\r\n", "#", "module", false);
    EXPECT_TRUE(withBody.endsWith("-\r\nbody\r\n"));
    EXPECT_EQ(withBody.count("\r\n"), 29);
    const QString lf = Add_Warning("", "#", "hosts", true, "\n");
    EXPECT_EQ(lf.count('\n'), 28);
    EXPECT_FALSE(lf.contains('\r'));
}

TEST(Banner, TwoCharacterPrefixShiftsEveryLineByTwo)
{
    const QStringList one = BannerLines("#", "addon", false);
    const QStringList two = BannerLines("//", "addon", false);
    for (int i = 0; i < 28; ++i)
        EXPECT_EQ(two[i].mid(2), one[i].mid(1)) << i;
}

} // namespace
