// Plan texts cut into fields and parsed into value sets, and the errors of plans that do not parse.

#include "tasks/cronpart.h"
#include "tasks/cronscheduleplan.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace Tarn::Cron {
namespace {

// A part as text: "*" when it matches any value, else its values with runs written "a-b".
std::string Render(const TCronPart &part)
{
    // Matching any value is a state of its own, not the same as listing every value: the plan "*"
    // renders as "*", but "*5" renders as "0-59".
    if (part.Fullrange()) {
        return "*";
    }
    std::string text;
    const auto &values = part.Values();
    for (std::size_t i = 0; i < values.size();) {
        std::size_t end = i;
        // Extends the run while the next value is exactly one higher, which relies on ascending
        // values. For 1,2,3,7 end moves from 0 to 2 and gives "1-3"; then i is 3 and ",7" follows.
        // Two neighbours already make a run, so 1,2 becomes "1-2".
        while (end + 1 < values.size() && values[end + 1] == values[end] + 1) {
            ++end;
        }
        text += (text.empty() ? "" : ",") + std::to_string(values[i]);
        if (end > i) {
            text += "-" + std::to_string(values[end]);
        }
        i = end + 1;
    }
    return text;
}

// A plan that parses and what each of its fields must hold. The test indexes fields with the
// number of a TPartKind, so the order here has to follow that enum.
struct ParseCase
{
    const char *plan;
    // minute, hour, day of month, month, day of week, year, second
    std::array<const char *, PartKindCount> fields;
    // The expected execution limit, 0 when the plan sets none. The last rows fix its range:
    // 2147483647 is taken, while 2147483648 and "x" give 0 without an error.
    std::uint32_t limit;
};

// A field the plan leaves out matches anything, except the second, which becomes 0. Steps count
// from the start of their range, so "1-10/4" gives 1, 5 and 9, and the reversed "5-1" keeps only
// 5. In "0   12 * * *" three blanks shrink to two, which leaves an empty hour and moves 12 to the
// day of month. In "0 12 * * *  * 0 3" the empty field is the year, so "*" is the second, 0 the
// limit, and 3 is ignored.
const ParseCase parseCases[] = {
    {"", {"*", "*", "*", "*", "*", "*", "0"}, 0},
    {"*", {"*", "*", "*", "*", "*", "*", "0"}, 0},
    {"0 12", {"0", "12", "*", "*", "*", "*", "0"}, 0},
    {"*/15 * * * *", {"0,15,30,45", "*", "*", "*", "*", "*", "0"}, 0},
    {"1-10/4", {"1,5,9", "*", "*", "*", "*", "*", "0"}, 0},
    {"5-1", {"5", "*", "*", "*", "*", "*", "0"}, 0},
    {"5,5,1-5", {"1-5", "*", "*", "*", "*", "*", "0"}, 0},
    {"30,10,20", {"10,20,30", "*", "*", "*", "*", "*", "0"}, 0},
    {"*5", {"0-59", "*", "*", "*", "*", "*", "0"}, 0},
    {"*,5 5,* 1-3,*", {"*", "*", "*", "*", "*", "*", "0"}, 0},
    // Out-of-bounds values are dropped; a field left empty matches anything. Day 0 is not Sunday.
    {"0 0 * * 0", {"0", "0", "*", "*", "*", "*", "0"}, 0},
    {"0 0 * * 7", {"0", "0", "*", "*", "7", "*", "0"}, 0},
    {"0 25 * * *", {"0", "*", "*", "*", "*", "*", "0"}, 0},
    {"5,70 0 0,31,32 0,13 * 1899,3001 60", {"5", "0", "31", "*", "*", "*", "*"}, 0},
    {"65535 0-65535 65530-65535", {"*", "0-23", "*", "*", "*", "*", "0"}, 0},
    {"0-65535 0-65535 0-65535 0-65535 0-65535 0-65535 0-65535",
     {"0-59", "0-23", "1-31", "1-12", "1-7", "1900-3000", "0-59"},
     0},
    {"0 0 * * */65535 */65535", {"0", "0", "*", "*", "1", "1900", "0"}, 0},
    // Names only in the month and day-of-week fields, any letter case.
    {"0 0 * * mon-fri", {"0", "0", "*", "*", "1-5", "*", "0"}, 0},
    {"0 0 * Jan,jul SAT,sun", {"0", "0", "*", "1,7", "6-7", "*", "0"}, 0},
    {"0 0 * feb-DEC/5 *", {"0", "0", "*", "2,7,12", "*", "*", "0"}, 0},
    // Normalising the text: ", " joins, "*" gets a blank before it, double blanks shrink once.
    {"1,", {"1", "*", "*", "*", "*", "*", "0"}, 0},
    {"1, 2", {"1-2", "*", "*", "*", "*", "*", "0"}, 0},
    {"1, * * * *", {"1", "*", "*", "*", "*", "*", "0"}, 0},
    {"0   12 * * *", {"0", "*", "12", "*", "*", "*", "0"}, 0},
    {"0 12 * * *  * 0 3", {"0", "12", "*", "*", "*", "*", "*"}, 0},
    {"\t 0 12 * * *\r\n", {"0", "12", "*", "*", "*", "*", "0"}, 0},
    // Year, second and execution limit.
    {"*/5 * * * * * 0 3", {"0,5,10,15,20,25,30,35,40,45,50,55", "*", "*", "*", "*", "*", "0"}, 3},
    {"0 0 * * * 2020", {"0", "0", "*", "*", "*", "2020", "0"}, 0},
    {"0 12 * * * 2026-2030/2 15,45", {"0", "12", "*", "*", "*", "2026,2028,2030", "15,45"}, 0},
    {"* * * * * * * *", {"*", "*", "*", "*", "*", "*", "*"}, 0},
    {"* * * * * * 0 x", {"*", "*", "*", "*", "*", "*", "0"}, 0},
    {"* * * * * * 0 2147483648", {"*", "*", "*", "*", "*", "*", "0"}, 0},
    {"* * * * * * 0 2147483647 9 9", {"*", "*", "*", "*", "*", "*", "0"}, 2147483647},
};

TEST(CronPlanParse, FieldsAndLimitOfEveryPlan)
{
    for (const ParseCase &c : parseCases) {
        SCOPED_TRACE(c.plan);
        // A new plan for each case, so no field can carry over from the case before.
        TCronSchedulePlan plan;
        plan.Parse(QString::fromUtf8(c.plan));
        for (int kind = 0; kind < PartKindCount; ++kind) {
            EXPECT_EQ(Render(plan.GetParts(static_cast<TPartKind>(kind))),
                      c.fields[static_cast<std::size_t>(kind)])
                << "field " << kind + 1;
        }
        EXPECT_EQ(plan.ExecutionLimit(), c.limit);
    }
}

// Which of the two error classes under EError a plan must raise.
enum class Failure { Conversion, Range };

struct ErrorCase
{
    const char *plan;
    Failure kind;
    const char *message;
};

constexpr const char *rangeMessage = "Range check error";

// The message quotes the piece that failed, after month and day names have become numbers:
// "Monday" is reported as '1day'. "jan" stays as written because it stands in the minute field.
// "1-2-3" is cut at its first dash, which leaves '2-3' as the upper end. 70000 is a number but out
// of range, whereas 12345678901 already fails as a conversion.
const ErrorCase errorCases[] = {
    {"1,,2", Failure::Range, rangeMessage},
    {",5", Failure::Range, rangeMessage},
    {"1 ,2", Failure::Range, rangeMessage},
    {"-1", Failure::Range, rangeMessage},
    {"70000", Failure::Range, rangeMessage},
    {"1-70000", Failure::Range, rangeMessage},
    {"*/0", Failure::Range, rangeMessage},
    {"1-5/0", Failure::Range, rangeMessage},
    {"1-5/-2", Failure::Range, rangeMessage},
    {"0 0 * * * * 0 -1", Failure::Range, rangeMessage},
    {"5/10", Failure::Conversion, "'5/10' is not a valid integer value"},
    {"1-x", Failure::Conversion, "'x' is not a valid integer value"},
    {"*-5", Failure::Conversion, "'*' is not a valid integer value"},
    {"1-", Failure::Conversion, "'' is not a valid integer value"},
    {"*/x", Failure::Conversion, "'x' is not a valid integer value"},
    {"*/-1", Failure::Conversion, "'*' is not a valid integer value"},
    {"1-2-3", Failure::Conversion, "'2-3' is not a valid integer value"},
    {"12345678901", Failure::Conversion, "'12345678901' is not a valid integer value"},
    {"jan", Failure::Conversion, "'jan' is not a valid integer value"},
    {"0 0 * * Monday", Failure::Conversion, "'1day' is not a valid integer value"},
    {"0 0 * January *", Failure::Conversion, "'1uary' is not a valid integer value"},
    {"0 12 13 * 5 20x6", Failure::Conversion, "'20x6' is not a valid integer value"},
};

TEST(CronPlanParse, InvalidPlansRaiseTheirKindAndMessage)
{
    for (const ErrorCase &c : errorCases) {
        SCOPED_TRACE(c.plan);
        TCronSchedulePlan plan;
        try {
            plan.Parse(QString::fromUtf8(c.plan));
            ADD_FAILURE() << "parsed";
        } catch (const EError &error) {
            // Both classes are checked for every case, so an error that is neither of them, or
            // both at once, fails the test.
            EXPECT_EQ(dynamic_cast<const EConvertError *>(&error) != nullptr, c.kind == Failure::Conversion);
            EXPECT_EQ(dynamic_cast<const ERangeError *>(&error) != nullptr, c.kind == Failure::Range);
            EXPECT_EQ(error.Message().toStdString(), c.message);
        }
    }
}

TEST(CronPlanParse, SuccessfulParseAfterFailureReplacesEveryField)
{
    TCronSchedulePlan plan;
    plan.Parse(QStringLiteral("7 8 9 10 1 2030 30 5"));
    // The minute is valid and the hour is not, so parsing stops with the limit field still ahead.
    // The limit must then be 0, not the 5 of the plan parsed before.
    EXPECT_THROW(plan.Parse(QStringLiteral("5 1,,2 9 10 1 2030 30 5")), ERangeError);
    EXPECT_EQ(plan.ExecutionLimit(), 0u);

    // Names only the minute and the hour. The remaining fields must return to their defaults
    // instead of keeping 9, 10, 1, 2030 and 30 from the first plan.
    plan.Parse(QStringLiteral("*/30 3"));
    const std::array<const char *, PartKindCount> expected = {"0,30", "3", "*", "*", "*", "*", "0"};
    for (int kind = 0; kind < PartKindCount; ++kind) {
        EXPECT_EQ(Render(plan.GetParts(static_cast<TPartKind>(kind))),
                  expected[static_cast<std::size_t>(kind)]);
    }
    EXPECT_EQ(plan.ExecutionLimit(), 0u);
}

} // namespace
} // namespace Tarn::Cron
