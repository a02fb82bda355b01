#pragma once

// Date-time patterns in the syntax of the program's texts (the language text `datetime_format` and the
// log stamps): yyyy/yy year, m/mm/mmm/mmmm month (minutes right after an hour field), d/dd/ddd/dddd day,
// h/hh hour, n/nn minute, s/ss second, z/zzz milliseconds, am/pm and a/p for a 12-hour clock, "/" and
// ":" for the locale's date and time separators, text in single or double quotes as it stands. Letters
// are case-insensitive; any other character is written as it stands.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>
#include <vector>

namespace Tarn {

class TDateTimeFormat
{
public:
    // The pattern that stands in for one that cannot be used.
    static constexpr QStringView DefaultPattern = u"yyyy-mm-dd hh:nn:ss";

    // The parsed pattern, or nothing when it cannot be used: an unterminated quote, a field this
    // formatter does not write (the locale's whole date or time forms c, t, ddddd, eras), or no date
    // or time field at all.
    static std::optional<TDateTimeFormat> Compile(const QString &pattern, const QLocale &locale = QLocale());
    // As Compile, with DefaultPattern in place of a pattern that cannot be used.
    static TDateTimeFormat CompileOrDefault(const QString &pattern, const QLocale &locale = QLocale());

    QString Format(const QDateTime &time) const;
    // Whether the text changes within a second.
    bool ShowsMilliseconds() const { return showsMilliseconds_; }

private:
    enum class Field {
        Literal,
        Year, // width 2: the last two digits
        Month,
        MonthShortName,
        MonthLongName,
        Day,
        DayShortName,
        DayLongName,
        Hour,
        Minute,
        Second,
        Millisecond,
        AmPm,
    };
    struct Part
    {
        Field field;
        int width = 0;     // numbers are padded with zeros to this width
        QString text;      // a literal, or the morning form of AmPm
        QString afternoon; // the afternoon form of AmPm
    };

    TDateTimeFormat(std::vector<Part> parts, bool twelveHour, QLocale locale);

    std::vector<Part> parts_;
    bool twelveHour_;
    bool showsMilliseconds_;
    QLocale locale_;
};

// The local time `time` in `pattern`; DefaultPattern when the pattern cannot be used.
QString FormatDateTime(const QString &pattern, const QDateTime &time);

} // namespace Tarn
