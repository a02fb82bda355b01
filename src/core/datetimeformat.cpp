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

qsizetype RunLength(const QString &pattern, qsizetype at)
{
    const QChar letter = pattern[at].toUpper();
    qsizetype end = at;
    while (end < pattern.size() && pattern[end].toUpper() == letter) {
        ++end;
    }
    return end - at;
}

QString Padded(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

TDateTimeFormat::TDateTimeFormat(std::vector<Part> parts, bool twelveHour, QLocale locale)
    : parts_(std::move(parts)), twelveHour_(twelveHour), locale_(std::move(locale))
{
}

std::optional<TDateTimeFormat> TDateTimeFormat::Compile(const QString &pattern, const QLocale &locale)
{
    std::vector<Part> parts;
    bool twelveHour = false;
    bool hasField = false;
    bool afterHour = false; // an "m" that follows an hour field is a minute
    auto literal = [&parts](const QString &text) {
        if (!parts.empty() && parts.back().field == Field::Literal) {
            parts.back().text += text;
        } else {
            parts.push_back({Field::Literal, text, {}});
        }
    };
    auto field = [&](Field f, QString morning = {}, QString afternoon = {}) {
        parts.push_back({f, std::move(morning), std::move(afternoon)});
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
            literal(pattern.mid(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        if (upper == u'A') {
            const QStringView rest = QStringView(pattern).mid(i);
            if (rest.startsWith(u"am/pm", Qt::CaseInsensitive)) {
                field(Field::AmPm, rest.left(2).toString(), rest.mid(3, 2).toString());
                i += 5;
            } else if (rest.startsWith(u"a/p", Qt::CaseInsensitive)) {
                field(Field::AmPm, rest.left(1).toString(), rest.mid(2, 1).toString());
                i += 3;
            } else if (rest.startsWith(u"ampm", Qt::CaseInsensitive)) {
                field(Field::AmPm, locale.amText(), locale.pmText());
                i += 4;
            } else {
                literal(QString(c));
                ++i;
                continue;
            }
            twelveHour = true;
            continue;
        }
        if (c == u'/') {
            literal(SeparatorOf(locale.dateFormat(QLocale::ShortFormat), QStringLiteral("/")));
            ++i;
            continue;
        }
        if (c == u':') {
            literal(SeparatorOf(locale.timeFormat(QLocale::ShortFormat), QStringLiteral(":")));
            ++i;
            continue;
        }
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
        switch (upper) {
        case u'Y':
            field(count <= 2 ? Field::Year2 : Field::Year4);
            break;
        case u'M': {
            if (afterHour && count <= 2) {
                field(count == 1 ? Field::Minute : Field::Minute2);
            } else {
                static constexpr Field Months[] = {Field::Month, Field::Month2, Field::MonthShortName,
                                                   Field::MonthLongName};
                field(Months[std::min<qsizetype>(count, 4) - 1]);
            }
            break;
        }
        case u'D': {
            if (count > 4) {
                return std::nullopt;
            }
            static constexpr Field Days[] = {Field::Day, Field::Day2, Field::DayShortName,
                                             Field::DayLongName};
            field(Days[count - 1]);
            break;
        }
        case u'H':
            field(count == 1 ? Field::Hour : Field::Hour2);
            break;
        case u'N':
            field(count == 1 ? Field::Minute : Field::Minute2);
            break;
        case u'S':
            field(count == 1 ? Field::Second : Field::Second2);
            break;
        default: // Z
            field(count < 3 ? Field::Millisecond : Field::Millisecond3);
            break;
        }
        afterHour = upper == u'H';
    }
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
    return *Compile(DefaultPattern.toString(), locale);
}

QString TDateTimeFormat::Format(const QDateTime &time) const
{
    const QDate date = time.date();
    const QTime clock = time.time();
    const int hour = twelveHour_ ? (clock.hour() % 12 == 0 ? 12 : clock.hour() % 12) : clock.hour();
    QString out;
    out.reserve(32);
    for (const Part &part : parts_) {
        switch (part.field) {
        case Field::Literal:
            out += part.text;
            break;
        case Field::Year2:
            out += Padded(date.year() % 100, 2);
            break;
        case Field::Year4:
            out += Padded(date.year(), 4);
            break;
        case Field::Month:
            out += QString::number(date.month());
            break;
        case Field::Month2:
            out += Padded(date.month(), 2);
            break;
        case Field::MonthShortName:
            out += locale_.monthName(date.month(), QLocale::ShortFormat);
            break;
        case Field::MonthLongName:
            out += locale_.monthName(date.month(), QLocale::LongFormat);
            break;
        case Field::Day:
            out += QString::number(date.day());
            break;
        case Field::Day2:
            out += Padded(date.day(), 2);
            break;
        case Field::DayShortName:
            out += locale_.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            break;
        case Field::DayLongName:
            out += locale_.dayName(date.dayOfWeek(), QLocale::LongFormat);
            break;
        case Field::Hour:
            out += QString::number(hour);
            break;
        case Field::Hour2:
            out += Padded(hour, 2);
            break;
        case Field::Minute:
            out += QString::number(clock.minute());
            break;
        case Field::Minute2:
            out += Padded(clock.minute(), 2);
            break;
        case Field::Second:
            out += QString::number(clock.second());
            break;
        case Field::Second2:
            out += Padded(clock.second(), 2);
            break;
        case Field::Millisecond:
            out += QString::number(clock.msec());
            break;
        case Field::Millisecond3:
            out += Padded(clock.msec(), 3);
            break;
        case Field::AmPm:
            out += clock.hour() < 12 ? part.text : part.afternoon;
            break;
        }
    }
    return out;
}

QString FormatDateTime(const QString &pattern, const QDateTime &time)
{
    return TDateTimeFormat::CompileOrDefault(pattern).Format(time);
}

} // namespace Tarn
