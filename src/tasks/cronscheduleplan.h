#pragma once

#include "tasks/cronmoment.h"
#include "tasks/cronpart.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>

namespace Tarn::Cron {

// A parsed plan: one part per field kind and the execution limit (0 = unlimited).
class TCronSchedulePlan
{
public:
    TCronSchedulePlan();

    // Limit 0 and every set emptied, so every field matches any value; the parts' texts stay.
    void Clear();
    // Throws EConvertError or ERangeError; the plan must then not be used for scheduling.
    void Parse(const QString &CronPlan);

    // The first whole second after the later of aBaseDate and aValidFrom that matches every field, and not
    // after aValidTo (0 = unbounded). False when there is none up to the year 3000; aNextDateTime then
    // holds the candidate at which the search stopped.
    bool FindNextScheduleDate(TMoment aBaseDate, TMoment &aNextDateTime, TMoment aValidFrom = {},
                              TMoment aValidTo = {}) const;

    std::uint32_t ExecutionLimit() const { return fExecutionLimit; }

    const TCronPart &GetParts(TPartKind PartKind) const { return *fParts[Index(PartKind)]; }
    TCronPart &GetParts(TPartKind PartKind) { return *fParts[Index(PartKind)]; }
    // Takes ownership of a non-null Value and hands the replaced part back to the caller.
    std::unique_ptr<TCronPart> SetParts(TPartKind PartKind, std::unique_ptr<TCronPart> Value);

    const TCronPart &Minute() const { return GetParts(TPartKind::ckMinute); }
    const TCronPart &Hour() const { return GetParts(TPartKind::ckHour); }
    const TCronPart &Day_of_the_Month() const { return GetParts(TPartKind::ckDayOfTheMonth); }
    const TCronPart &Month() const { return GetParts(TPartKind::ckMonth); }
    const TCronPart &Day_of_the_Week() const { return GetParts(TPartKind::ckDayOfTheWeek); }
    const TCronPart &Year() const { return GetParts(TPartKind::ckYear); }
    const TCronPart &Second() const { return GetParts(TPartKind::ckSecond); }

private:
    static std::size_t Index(TPartKind kind) { return static_cast<std::size_t>(kind); }

    std::array<std::unique_ptr<TCronPart>, PartKindCount> fParts;
    std::uint32_t fExecutionLimit = 0;
};

} // namespace Tarn::Cron
