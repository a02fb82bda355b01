#pragma once

#include <QDate>
#include <QTime>
#include <compare>
#include <cstdint>

namespace Tarn::Cron {

// A local wall-clock date-time in milliseconds since 1899-12-30 00:00; 0 means "not set" wherever a
// moment is optional. Its arithmetic is plain calendar arithmetic without time-zone offsets: plans name
// wall-clock times, so a daylight-saving change moves only the clock reading, never a plan's moments.
class TMoment
{
public:
    struct Fields
    {
        int year;
        int month;
        int day;
        int hour;
        int minute;
        int second;
        int msec;
        int dayOfWeek; // 1 = Monday .. 7 = Sunday
    };

    static constexpr std::int64_t MSecsPerSecond = 1000;
    static constexpr std::int64_t MSecsPerMinute = 60 * MSecsPerSecond;
    static constexpr std::int64_t MSecsPerHour = 60 * MSecsPerMinute;
    static constexpr std::int64_t MSecsPerDay = 24 * MSecsPerHour;

    constexpr TMoment() = default;

    // Out-of-range parts carry over (hour 24 is midnight of the next day); month must be 1..12.
    static TMoment FromFields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                              int msec = 0);
    static TMoment FromDateTime(QDate date, QTime time);
    // The local wall-clock reading, in the process's time zone, of an instant in UTC milliseconds.
    static TMoment FromUtcMSecs(std::int64_t msecsSinceEpoch);

    Fields Decode() const;
    bool IsSet() const { return fMSecs != 0; }

    TMoment AddMSecs(std::int64_t msecs) const { return TMoment(fMSecs + msecs); }
    TMoment AddSeconds(std::int64_t seconds) const { return AddMSecs(seconds * MSecsPerSecond); }
    TMoment AddDays(std::int64_t days) const { return AddMSecs(days * MSecsPerDay); }
    // The moment with everything finer than unit (one of the MSecsPer constants) dropped.
    TMoment TruncatedTo(std::int64_t unit) const;
    TMoment WholeSecond() const { return TruncatedTo(MSecsPerSecond); }
    TMoment StartOfDay() const { return TruncatedTo(MSecsPerDay); }

    friend constexpr auto operator<=>(TMoment, TMoment) = default;

private:
    explicit constexpr TMoment(std::int64_t msecs) : fMSecs(msecs) {}

    std::int64_t fMSecs = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

} // namespace Tarn::Cron
