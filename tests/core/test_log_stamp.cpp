/*
 * Checks how TDateTimeFormat turns date and time patterns into text. Compile returns nothing for a
 * pattern it cannot use, CompileOrDefault falls back to the default pattern, and Format applies
 * the result to a time.
 */
#include "core/datetimeformat.h"

#include <gtest/gtest.h>

using Tarn::TDateTimeFormat;

namespace {

TEST(DateTimeFormat, PatternsOfTheProgramsTexts)
{
    // One-digit fields show where a pattern pads with zeros; the other time lies just after
    // midnight, where the 12-hour clock has to say 12 and not 0.
    const QDateTime morning(QDate(2026, 3, 7), QTime(9, 5, 4, 7));
    const QDateTime evening(QDate(2026, 12, 25), QTime(0, 45, 59, 321));
    const QLocale english(QLocale::English, QLocale::UnitedKingdom);
    struct TCase
    {
        const char *pattern;
        const char *morning;
        const char *evening;
    };
    // Doubling a letter pads the field: for 9:05, h gives 9 and hh gives 09. Upper case works like
    // lower case, quoted text is copied, and so is the unquoted b.
    const TCase cases[] = {
        {"yyyy-mm-dd hh:nn:ss", "2026-03-07 09:05:04", "2026-12-25 00:45:59"},
        {"[yyyy-mm-dd hh:nn:ss]", "[2026-03-07 09:05:04]", "[2026-12-25 00:45:59]"},
        {"dd.mm.yy h:m", "07.03.26 9:5", "25.12.26 0:45"}, // m after an hour field is the minute
        {"d/m/yyyy", "7/3/2026", "25/12/2026"},
        {"hh:mm:ss.zzz", "09:05:04.007", "00:45:59.321"},
        {"HH:NN z", "09:05 7", "00:45 321"},
        {"h:nn am/pm", "9:05 am", "12:45 am"},
        {"h:nn AM/PM A/P", "9:05 AM A", "12:45 AM A"},
        {"mmm mmmm ddd dddd", "Mar March Sat Saturday", "Dec December Fri Friday"},
        {"yyyy'T'hh\"h\"", "2026T09h", "2026T00h"},
        {"yyyy 'd' \"m\" b", "2026 d m b", "2026 d m b"},
    };
    for (const TCase &c : cases) {
        const std::optional<TDateTimeFormat> format = TDateTimeFormat::Compile(c.pattern, english);
        ASSERT_TRUE(format) << c.pattern;
        EXPECT_EQ(format->Format(morning).toStdString(), c.morning) << c.pattern;
        EXPECT_EQ(format->Format(evening).toStdString(), c.evening) << c.pattern;
    }
}

TEST(DateTimeFormat, UnusablePatternsFallBackToTheDefault)
{
    const QDateTime time(QDate(2026, 3, 7), QTime(9, 5, 4));
    // Patterns without any field, with an open quote or with an unsupported letter count as
    // unusable.
    for (const char *pattern :
         {"", "[]", "'unterminated", "yyyy \"open", "c", "tt", "dddddd", "yyyy gg", "e"}) {
        EXPECT_FALSE(TDateTimeFormat::Compile(pattern)) << pattern;
        EXPECT_EQ(TDateTimeFormat::CompileOrDefault(pattern).Format(time).toStdString(),
                  "2026-03-07 09:05:04")
            << pattern;
    }
}

TEST(DateTimeFormat, SeparatorsComeFromTheLocale)
{
    const QDateTime time(QDate(2026, 3, 7), QTime(9, 5, 4));
    const std::optional<TDateTimeFormat> german =
        TDateTimeFormat::Compile("dd/mm/yyyy hh:nn", QLocale(QLocale::German));
    ASSERT_TRUE(german);
    // The slash stands for the locale's date separator, a dot in German, so the same pattern gives
    // other text elsewhere.
    EXPECT_EQ(german->Format(time).toStdString(), "07.03.2026 09:05");
}

} // namespace
