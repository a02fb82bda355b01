// The next-date search: a plan and a start moment give the following matching moments, or the moment at
// which the search gave up.

#include "cronmoments.h"
#include "tasks/cronscheduleplan.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace Tarn::Cron {
namespace {

struct SearchCase
{
    const char *plan;
    const char *from;
    // Each search after the first starts at the moment the previous one found.
    std::vector<const char *> next;
    // When set, the search after the last of next answers false with this candidate.
    const char *stopsAt = nullptr;
    const char *validFrom = nullptr;
    const char *validTo = nullptr;
};

const SearchCase searchCases[] = {
    {"*/15 * * * *",
     "2026-12-14 15:30:20.500",
     {"2026-12-14 15:45:00", "2026-12-14 16:00:00", "2026-12-14 16:15:00"}},
    {"* * * * * * *", "2026-12-14 15:30:20.700", {"2026-12-14 15:30:21", "2026-12-14 15:30:22"}},
    {"0 12 * * *", "2026-12-14 12:00:00", {"2026-12-15 12:00:00"}},
    {"0 12 * * *", "2026-12-14 11:59:59.999", {"2026-12-14 12:00:00", "2026-12-15 12:00:00"}},
    {"30 2 * * *", "2026-12-14 23:00:00", {"2026-12-15 02:30:00"}},
    {"0 9 * * mon-fri", "2026-12-18 10:00:00", {"2026-12-21 09:00:00", "2026-12-22 09:00:00"}},
    {"0 0 1 jan,jul *", "2026-12-14 00:00:00", {"2027-01-01 00:00:00", "2027-07-01 00:00:00"}},
    // Month ends, leap years and the year's end.
    {"0 0 31 * *",
     "2026-04-15 10:00:00",
     {"2026-05-31 00:00:00", "2026-07-31 00:00:00", "2026-08-31 00:00:00"}},
    {"0 0 30 * *", "2026-01-31 12:00:00", {"2026-03-30 00:00:00", "2026-04-30 00:00:00"}},
    {"0 0 29 2 *", "2026-12-14 00:00:00", {"2028-02-29 00:00:00", "2032-02-29 00:00:00"}},
    {"0 0 29 2 * 2100,2104", "2026-12-14 00:00:00", {"2104-02-29 00:00:00"}, "2105-02-01 00:00:00"},
    {"59 23 31 12 *", "2026-12-31 23:59:00", {"2027-12-31 23:59:00"}},
    {"0 0 31 2 *", "2026-12-14 00:00:00", {}, "3001-02-01 00:00:00"},
    // Day of week 7 is Sunday; day of month and day of week must both match.
    {"0 0 * * 7", "2026-12-14 15:30:20", {"2026-12-20 00:00:00", "2026-12-27 00:00:00"}},
    {"0 12 13 * 5", "2026-12-14 00:00:00", {"2027-08-13 12:00:00"}},
    {"0 0 31 * 5", "2026-12-14 00:00:00", {"2027-12-31 00:00:00", "2028-03-31 00:00:00"}},
    {"0 0 29 2 1", "2026-12-14 00:00:00", {"2044-02-29 00:00:00"}},
    // The year field, up to the year bound.
    {"0 0 * * * 2027", "2026-12-14 00:00:00", {"2027-01-01 00:00:00", "2027-01-02 00:00:00"}},
    {"0 0 * * * 2020", "2026-12-14 15:30:20.300", {}, "2026-12-14 15:30:21"},
    {"0 0 1 1 * 3000", "2999-06-01 00:00:00", {"3000-01-01 00:00:00"}, "3001-01-01 00:00:00"},
    // The second field.
    {"0 * * * * * 10-20/5",
     "2026-12-14 15:00:10",
     {"2026-12-14 15:00:15", "2026-12-14 15:00:20", "2026-12-14 16:00:10"}},
    {"59 23 31 12 * * 59", "2026-12-31 23:59:59", {"2027-12-31 23:59:59"}},
    // Validity window: the search starts after ValidFrom and ends at ValidTo.
    {"* * * * * * *",
     "2026-12-14 10:00:00",
     {"2026-12-20 08:00:01", "2026-12-20 08:00:02"},
     nullptr,
     "2026-12-20 08:00:00.900"},
    {"0 8 * * *", "2026-12-14 10:00:00", {"2026-12-21 08:00:00"}, nullptr, "2026-12-20 08:00:00"},
    {"0 8 * * *", "2026-12-21 10:00:00", {"2026-12-22 08:00:00"}, nullptr, "2026-12-20 08:00:00"},
    {"0 12 * * *",
     "2026-12-14 13:00:00",
     {"2026-12-15 12:00:00"},
     "2026-12-15 12:00:01",
     nullptr,
     "2026-12-15 12:00:00"},
    {"0 12 * * *", "2026-12-14 13:00:00", {}, "2026-12-15 12:00:00", nullptr, "2026-12-15 11:59:59"},
    {"30 * * * *", "2026-12-14 13:00:00", {}, "2026-12-14 13:30:00", nullptr, "2026-12-14 13:10:00"},
};

TMoment Optional(const char *text)
{
    return text ? At(text) : TMoment();
}

TEST(CronSearch, NextMomentsOfEveryPlan)
{
    for (const SearchCase &c : searchCases) {
        SCOPED_TRACE(std::string(c.plan) + " from " + c.from);
        TCronSchedulePlan plan;
        plan.Parse(QString::fromUtf8(c.plan));
        TMoment base = At(c.from);
        TMoment next;
        for (const char *expected : c.next) {
            ASSERT_TRUE(plan.FindNextScheduleDate(base, next, Optional(c.validFrom), Optional(c.validTo)))
                << "stopped at " << Show(next).toStdString();
            EXPECT_EQ(next, At(expected));
            base = next;
        }
        if (c.stopsAt) {
            EXPECT_FALSE(plan.FindNextScheduleDate(base, next, Optional(c.validFrom), Optional(c.validTo)));
            EXPECT_EQ(next, At(c.stopsAt));
        }
    }
}

TEST(CronSearch, ReplacedPartTakesPartInTheSearch)
{
    TCronSchedulePlan plan;
    plan.Parse(QStringLiteral("30 12 * * *"));
    auto hour = std::make_unique<TCronPart>(TPartKind::ckHour);
    hour->SetData(QStringLiteral("6,18"));
    TCronPart *const added = hour.get();
    const std::unique_ptr<TCronPart> replaced = plan.SetParts(TPartKind::ckHour, std::move(hour));
    EXPECT_EQ(replaced->Data(), u"12");
    EXPECT_EQ(&plan.Hour(), added);
    TMoment next;
    ASSERT_TRUE(plan.FindNextScheduleDate(At("2026-12-14 07:00:00"), next));
    EXPECT_EQ(next, At("2026-12-14 18:30:00"));
}

} // namespace
} // namespace Tarn::Cron
