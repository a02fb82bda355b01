/*
 * Compiles a date-time pattern once into a list of parts and then writes times from that list
 * without looking at the pattern again. Compile scans left to right, merges neighbouring literal
 * text and turns each run of a field letter into one part; it returns nothing for a pattern it
 * cannot use. Format walks the parts in order and appends to one string. Locale separators are
 * settled while compiling, whereas month and day names are looked up in the stored locale while
 * formatting.
 */
#include "core/datetimeformat.h"

#include <algorithm>
#include <utility>

namespace Tarn {

namespace {

// The first character of the locale's own short form that is neither a letter nor a blank nor a quote.
QString SeparatorOf(const QString &localeFormat, const QString &fallback)
{
    for (const QChar c : localeFormat) {
        if (!c.isLetter() && !c.isSpace() && c != u'\'') {
            return QString(c);
        }
    }
    return fallback;
}

// Counts the equal letters from `at` on, ignoring case, so "Mm" is a run of two. The result is at
// least 1, and `at` must lie inside the pattern.
qsizetype RunLength(const QString &pattern, qsizetype at)
{
    const QChar letter = pattern[at].toUpper();
    qsizetype end = at;
    while (end < pattern.size() && pattern[end].toUpper() == letter) {
        ++end;
    }
    return end - at;
}

} // namespace

// The millisecond flag is computed from the member parts_, as the parameter has been moved from by
// then. This needs parts_ to stay declared before showsMilliseconds_.
TDateTimeFormat::TDateTimeFormat(std::vector<Part> parts, bool twelveHour, QLocale locale)
    : parts_(std::move(parts)), twelveHour_(twelveHour),
      showsMilliseconds_(std::any_of(parts_.begin(), parts_.end(),
                                     [](const Part &part) { return part.field == Field::Millisecond; })),
      locale_(std::move(locale))
{
}

std::optional<TDateTimeFormat> TDateTimeFormat::Compile(const QString &pattern, const QLocale &locale)
{
    std::vector<Part> parts;
    bool twelveHour = false;
    bool hasField = false;
    // Only another field clears this, since literals and am/pm skip the assignment at the end of
    // the loop. In "hh:mm mm" the first "mm" is the minute and the second the month.
    bool afterHour = false; // an "m" that follows an hour field is a minute
    auto literal = [&parts](const QString &text) {
        if (!parts.empty() && parts.back().field == Field::Literal) {
            parts.back().text += text;
        } else {
            parts.push_back({Field::Literal, 0, text, {}});
        }
    };
    auto field = [&](Field f, int width = 0, QString morning = {}, QString afternoon = {}) {
        parts.push_back({f, width, std::move(morning), std::move(afternoon)});
        hasField = true;
    };

    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern[i];
        const char16_t upper = c.toUpper().unicode();
        if (c == u'\'' || c == u'"') {
            const qsizetype close = pattern.indexOf(c, i + 1);
            if (close < 0) {
                return std::nullopt;
            }
            // The quotes are dropped and the text between them is kept, including letters that
            // would otherwise be fields.
            literal(pattern.mid(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        if (upper == u'A') {
            const QStringView rest = QStringView(pattern).mid(i);
            if (rest.startsWith(u"am/pm", Qt::CaseInsensitive)) {
                // The two texts are cut from the pattern itself, so "AM/PM" and "am/pm" each keep
                // their letter case. The form without a slash takes the locale's texts instead.
                field(Field::AmPm, 0, rest.left(2).toString(), rest.mid(3, 2).toString());
                i += 5;
            } else if (rest.startsWith(u"a/p", Qt::CaseInsensitive)) {
                field(Field::AmPm, 0, rest.left(1).toString(), rest.mid(2, 1).toString());
                i += 3;
            } else if (rest.startsWith(u"ampm", Qt::CaseInsensitive)) {
                field(Field::AmPm, 0, locale.amText(), locale.pmText());
                i += 4;
            } else {
                // A lone "a" is plain text, and the scan goes on with the very next character,
                // which may start a field.
                literal(QString(c));
                ++i;
                continue;
            }
            // Applies to the whole pattern, so hour fields before the marker also use the 12-hour
            // clock.
            twelveHour = true;
            continue;
        }
        if (c == u'/') {
            // The separator becomes a fixed literal: with a short date form of dd.MM.yyyy, "/" is
            // written as ".".
            literal(SeparatorOf(locale.dateFormat(QLocale::ShortFormat), QStringLiteral("/")));
            ++i;
            continue;
        }
        if (c == u':') {
            literal(SeparatorOf(locale.timeFormat(QLocale::ShortFormat), QStringLiteral(":")));
            ++i;
            continue;
        }
        // These letters are refused rather than copied as text, so a word containing one has to be
        // quoted.
        if (upper == u'C' || upper == u'T' || upper == u'E' || upper == u'G') {
            return std::nullopt;
        }
        if (upper != u'Y' && upper != u'M' && upper != u'D' && upper != u'H' && upper != u'N' &&
            upper != u'S' && upper != u'Z') {
            literal(QString(c));
            ++i;
            continue;
        }
        const qsizetype count = RunLength(pattern, i);
        i += count;
        // One letter: the number as it is; two (three for milliseconds): padded with zeros.
        const int padded = count == 1 ? 0 : 2;
        switch (upper) {
        case u'Y':
            // One or two letters give the two-digit year, three or more the full year padded to
            // four digits.
            field(Field::Year, count <= 2 ? 2 : 4);
            break;
        case u'M':
            // Three or more letters always mean a month name, even right after an hour.
            if (afterHour && count <= 2) {
                field(Field::Minute, padded);
            } else if (count <= 2) {
                field(Field::Month, padded);
            } else {
                field(count == 3 ? Field::MonthShortName : Field::MonthLongName);
            }
            break;
        case u'D':
            if (count > 4) {
                return std::nullopt;
            }
            if (count <= 2) {
                field(Field::Day, padded);
            } else {
                field(count == 3 ? Field::DayShortName : Field::DayLongName);
            }
            break;
        case u'H':
            field(Field::Hour, padded);
            break;
        case u'N':
            field(Field::Minute, padded);
            break;
        case u'S':
            field(Field::Second, padded);
            break;
        default: // Z
            // Milliseconds are padded only from three letters on: 7 is "7" for "z" or "zz" and
            // "007" for "zzz".
            field(Field::Millisecond, count < 3 ? 0 : 3);
            break;
        }
        afterHour = upper == u'H';
    }
    // Empty patterns and those with nothing but literals end here, as their text would be the same
    // for every time.
    if (!hasField) {
        return std::nullopt;
    }
    return TDateTimeFormat(std::move(parts), twelveHour, locale);
}

TDateTimeFormat TDateTimeFormat::CompileOrDefault(const QString &pattern, const QLocale &locale)
{
    if (std::optional<TDateTimeFormat> compiled = Compile(pattern, locale)) {
        return std::move(*compiled);
    }
    // DefaultPattern holds only supported fields and no quotes, so this result is never empty and
    // can be dereferenced.
    return *Compile(DefaultPattern.toString(), locale);
}

QString TDateTimeFormat::Format(const QDateTime &time) const
{
    const QDate date = time.date();
    const QTime clock = time.time();
    // Hours 0 and 12 both show as 12 on the 12-hour clock, and 13 shows as 1.
    const int hour = twelveHour_ ? (clock.hour() % 12 == 0 ? 12 : clock.hour() % 12) : clock.hour();
    QString out;
    out.reserve(32);
    // Every field but the year of a date before year 0 is a number >= 0: its digits are written
    // directly, which costs a fraction of QString::arg for each field of every log entry.
    auto number = [&out](int value, int width) {
        if (value < 0) {
            out += QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
            return;
        }
        // Ten places hold the largest 32-bit int, 2147483647. Digits are collected from the lowest
        // up and written back in reverse; the do loop makes 0 yield one digit.
        char digits[10];
        int count = 0;
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (int pad = count; pad < width; ++pad) {
            out += u'0';
        }
        while (count > 0) {
            out += QLatin1Char(digits[--count]);
        }
    };
    for (const Part &part : parts_) {
        switch (part.field) {
        case Field::Literal:
            out += part.text;
            break;
        case Field::Year:
            // The remainder keeps the last two digits, so 2005 gives 5, which the width pads to
            // "05".
            number(part.width == 2 ? date.year() % 100 : date.year(), part.width);
            break;
        case Field::Month:
            number(date.month(), part.width);
            break;
        case Field::MonthShortName:
        case Field::MonthLongName:
            out += locale_.monthName(date.month(), part.field == Field::MonthShortName ? QLocale::ShortFormat
                                                                                       : QLocale::LongFormat);
            break;
        case Field::Day:
            number(date.day(), part.width);
            break;
        case Field::DayShortName:
        case Field::DayLongName:
            out += locale_.dayName(date.dayOfWeek(), part.field == Field::DayShortName ? QLocale::ShortFormat
                                                                                       : QLocale::LongFormat);
            break;
        case Field::Hour:
            number(hour, part.width);
            break;
        case Field::Minute:
            number(clock.minute(), part.width);
            break;
        case Field::Second:
            number(clock.second(), part.width);
            break;
        case Field::Millisecond:
            number(clock.msec(), part.width);
            break;
        case Field::AmPm:
            // Uses the 24-hour value, because the folded `hour` no longer tells morning from
            // afternoon.
            out += clock.hour() < 12 ? part.text : part.afternoon;
            break;
        }
    }
    return out;
}

QString FormatDateTime(const QString &pattern, const QDateTime &time)
{
    // The pattern is parsed anew on each call; for repeated use, a kept TDateTimeFormat avoids
    // that.
    return TDateTimeFormat::CompileOrDefault(pattern).Format(time);
}

} // namespace Tarn
