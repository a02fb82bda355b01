#include "tasks/cronscheduleplan.h"

#include "tasks/cronpart.h"

#include <utility>

namespace Tarn::Cron {

namespace {

constexpr std::size_t LimitField = 7;

} // namespace

TCronSchedulePlan::TCronSchedulePlan()
{
    for (int kind = 0; kind < PartKindCount; ++kind) {
        fParts[static_cast<std::size_t>(kind)] = std::make_unique<TCronPart>(static_cast<TPartKind>(kind));
    }
}

void TCronSchedulePlan::Clear()
{
    fExecutionLimit = 0;
    for (const std::unique_ptr<TCronPart> &part : fParts) {
        part->Clear();
    }
}

void TCronSchedulePlan::Parse(const QString &CronPlan)
{
    Clear();
    TPlan plan;
    plan.setText(CronPlan);
    for (std::size_t kind = 0; kind < fParts.size(); ++kind) {
        TCronPart &part = *fParts[kind];
        // Parsed again even when the text did not change: Clear emptied the set.
        if (part.Data() == plan.parts[kind]) {
            part.Parse();
        } else {
            part.SetData(plan.parts[kind]);
        }
    }
    const QString &limit = plan.parts[LimitField];
    if (limit == u"*") {
        return;
    }
    const std::int32_t value = ReadInt32(limit).value_or(0);
    if (value < 0) {
        throw ERangeError();
    }
    fExecutionLimit = static_cast<std::uint32_t>(value);
}

std::unique_ptr<TCronPart> TCronSchedulePlan::SetParts(TPartKind PartKind, std::unique_ptr<TCronPart> Value)
{
    return std::exchange(fParts[Index(PartKind)], std::move(Value));
}

bool TCronSchedulePlan::FindNextScheduleDate(TMoment aBaseDate, TMoment &aNextDateTime, TMoment aValidFrom,
                                             TMoment aValidTo) const
{
    const TMoment startDate = aBaseDate > aValidFrom ? aBaseDate : aValidFrom;
    aNextDateTime = startDate.WholeSecond().AddSeconds(1);
    const bool bounded = aValidTo > TMoment{};
    // Every false push moves the candidate forward and PushYear gives up past the year 3000, so the
    // passes end; an impossible plan such as the 31st of February takes a few thousand of them.
    for (;;) {
        if (bounded && aNextDateTime > aValidTo) {
            return false;
        }
        if (!Year().PushYear(aNextDateTime)) {
            return false;
        }
        if (Month().PushMonth(aNextDateTime) && Day_of_the_Month().PushDayOfMonth(aNextDateTime) &&
            Day_of_the_Week().PushDayOfWeek(aNextDateTime) && Hour().PushHour(aNextDateTime) &&
            Minute().PushMinute(aNextDateTime) && Second().PushSecond(aNextDateTime)) {
            return !bounded || aNextDateTime <= aValidTo;
        }
    }
}

} // namespace Tarn::Cron
