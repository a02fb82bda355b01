/*
 * Converts between the millisecond count of a moment and calendar fields in plain integer
 * arithmetic. FromFields and Decode go opposite ways through a day number relative to 1970, which
 * UnixEpochDay shifts to the origin of moments. Only FromUtcMSecs depends on the time zone, which
 * it leaves to Qt.
 */
#include "tasks/cronmoment.h"

#include <QDateTime>

namespace Tarn::Cron {

namespace {

// Days between 1970-01-01 and 1899-12-30, the origin of moments.
constexpr std::int64_t UnixEpochDay = 25569;

// Rounds down for a positive divisor where C++ rounds towards zero: -1 divided by MSecsPerDay
// gives -1, so the last millisecond before the origin belongs to the day before it.
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor)
{
    std::int64_t quotient = value / divisor;
    if (value % divisor < 0) {
        --quotient;
    }
    return quotient;
}

// Proleptic Gregorian calendar, days relative to 1970-01-01 (after H. Hinnant's civil-date algorithms).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day)
{
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = FloorDiv(year, 400);
    const std::int64_t yearOfEra = year - era * 400;
    // March is month 0 here: 1 April gives (153 * 1 + 2) / 5 + 1 - 1 = 31, the length of March.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(std::int64_t days, int &year, int &month, int &day)
{
    days += 719468;
    const std::int64_t era = FloorDiv(days, 146097);
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing by 365. The last day of an era, 146096, gives
    // (146096 - 100 + 4 - 1) / 365 = 399 and not 400.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

} // namespace

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table directly, so it must be 1..12.
    return month == 2 && IsLeapYear(year) ? 29 : lengths[month - 1];
}

TMoment TMoment::FromFields(int year, int month, int day, int hour, int minute, int second, int msec)
{
    // Only the first of the month goes through the calendar; the day is added as a count, so 31
    // April becomes 1 May.
    const std::int64_t days = DaysFromCivil(year, month, 1) + UnixEpochDay + (day - 1);
    return TMoment(days * MSecsPerDay + hour * MSecsPerHour + minute * MSecsPerMinute +
                   second * MSecsPerSecond + msec);
}

TMoment TMoment::FromDateTime(QDate date, QTime time)
{
    return FromFields(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(),
                      time.msec());
}

TMoment TMoment::FromUtcMSecs(std::int64_t msecsSinceEpoch)
{
    // The UTC offset is dropped here: when clocks go back, two instants an hour apart can give the
    // same moment.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::LocalTime);
    return FromDateTime(local.date(), local.time());
}

TMoment TMoment::TruncatedTo(std::int64_t unit) const
{
    return TMoment(FloorDiv(fMSecs, unit) * unit);
}

TMoment::Fields TMoment::Decode() const
{
    // Rounding down keeps the rest within one day and not negative, so the time fields also hold
    // before the origin.
    const std::int64_t days = FloorDiv(fMSecs, MSecsPerDay);
    std::int64_t rest = fMSecs - days * MSecsPerDay;
    Fields fields{};
    CivilFromDays(days - UnixEpochDay, fields.year, fields.month, fields.day);
    fields.hour = static_cast<int>(rest / MSecsPerHour);
    rest %= MSecsPerHour;
    fields.minute = static_cast<int>(rest / MSecsPerMinute);
    rest %= MSecsPerMinute;
    fields.second = static_cast<int>(rest / MSecsPerSecond);
    fields.msec = static_cast<int>(rest % MSecsPerSecond);
    // 1899-12-30 was a Saturday (6).
    fields.dayOfWeek = static_cast<int>(days + 5 - FloorDiv(days + 5, 7) * 7) + 1;
    return fields;
}

} // namespace Tarn::Cron
