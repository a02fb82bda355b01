/*
 * Turns the text of a plan field into a sorted set of allowed values and steps a candidate moment
 * forward until it fits. Parsing runs from SetData through Parse and ParsePart to Add2Range, and
 * the search runs through NextVal into the Push methods, which change the caller's moment in place
 * but not the part. They are to be called from the year down to the second, starting over after a
 * false, because a move resets the finer fields. The remaining code cuts a plan into field strings
 * and reads integers strictly.
 */
#include "tasks/cronpart.h"

#include <algorithm>
#include <limits>

namespace Tarn::Cron {

const std::array<QString, 7> DayNames = {
    QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"), QStringLiteral("Thu"),
    QStringLiteral("Fri"), QStringLiteral("Sat"), QStringLiteral("Sun"),
};

const std::array<QString, 12> MonthNames = {
    QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
    QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
    QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec"),
};

namespace {

struct Bounds
{
    std::uint16_t from;
    std::uint16_t to;
};

Bounds BoundsOf(TPartKind kind)
{
    switch (kind) {
    case TPartKind::ckMinute:
    case TPartKind::ckSecond:
        return {0, 59};
    case TPartKind::ckHour:
        return {0, 23};
    case TPartKind::ckDayOfTheMonth:
        return {1, 31};
    case TPartKind::ckMonth:
        return {1, 12};
    case TPartKind::ckDayOfTheWeek:
        return {1, 7};
    case TPartKind::ckYear:
        return {1900, 3000};
    }
    return {0, 0};
}

// Largest number an item may name, whatever the field's own bounds.
constexpr std::int64_t ItemValueLimit = std::numeric_limits<std::uint16_t>::max();

// A signed 32-bit decimal integer; anything else is a conversion error naming the text.
std::int32_t ReadInteger(const QString &text)
{
    const std::optional<std::int32_t> value = ReadInt32(text);
    if (!value) {
        throw EConvertError(text);
    }
    return *value;
}

// A value or range end: an integer within 0..65535.
std::int64_t ReadItemValue(const QString &text)
{
    const std::int64_t value = ReadInteger(text);
    if (value < 0 || value > ItemValueLimit) {
        throw ERangeError();
    }
    return value;
}

// Works on substrings: "mon-fri" becomes "1-5" before a dash is looked for, and "Monday" becomes
// "1day", which fails as a number and is quoted in that form by the error.
template <std::size_t N> QString ReplaceNames(const QString &Value, const std::array<QString, N> &names)
{
    QString result = Value;
    for (std::size_t i = 0; i < N; ++i) {
        result.replace(names[i], QString::number(i + 1), Qt::CaseInsensitive);
    }
    return result;
}

} // namespace

TCronPart::TCronPart(TPartKind aPartKind)
    : fValidFrom(BoundsOf(aPartKind).from), fValidTo(BoundsOf(aPartKind).to), fPartKind(aPartKind)
{
    SetData(QStringLiteral("*"));
}

void TCronPart::SetData(const QString &Value)
{
    if (Value == fData) {
        return;
    }
    // Stored before parsing: if Parse throws, Data() already returns the new text, and SetData
    // with the same text then returns early. Reading it again takes a direct call to Parse.
    fData = Value;
    Parse();
}

void TCronPart::Clear()
{
    fFullrange = false;
    fRange.clear();
}

void TCronPart::Parse()
{
    Clear();
    if (fData == u"*") {
        fFullrange = true;
        return;
    }
    QStringList items;
    SplitString(fData, u',', items);
    for (const QString &item : items) {
        if (item == u"*") {
            // The flag outlives later items: "1,*,5" drops the 1 and then adds 5 to the set, yet
            // Fullrange stays true. Later items are still parsed, so a malformed one throws.
            fFullrange = true;
            fRange.clear();
        } else {
            ParsePart(item);
        }
    }
}

void TCronPart::ParsePart(const QString &Value)
{
    QString item = Value;
    if (fPartKind == TPartKind::ckMonth) {
        item = ReplaceMonthNames(item);
    } else if (fPartKind == TPartKind::ckDayOfTheWeek) {
        item = ReplaceDaynames(item);
    }
    // Has to precede item.front(), which needs at least one character.
    if (item.isEmpty()) {
        throw ERangeError();
    }
    const qsizetype dash = item.indexOf(u'-');
    // A dash at the front is a sign, so "-5" is read as one number and rejected as negative.
    // "5/10" has neither star nor range, ends up here too and fails as an integer.
    if (dash <= 0 && item.front() != u'*') {
        Add2Range(static_cast<std::uint16_t>(ReadItemValue(item)));
        return;
    }
    std::int64_t repeater = 1;
    const qsizetype slash = item.indexOf(u'/');
    if (slash >= 1) {
        repeater = ReadInteger(item.mid(slash + 1));
        // With the step cut off, "10-30/5" leaves "10-30", so the range end below reads as 30.
        item.truncate(slash);
    }
    std::int64_t rangeFrom = fValidFrom;
    std::int64_t rangeTo = fValidTo;
    if (dash > 0) {
        rangeFrom = ReadItemValue(item.left(dash));
        rangeTo = ReadItemValue(item.mid(dash + 1));
    }
    // A step of 0 or less might never carry value past rangeTo, and the loop below would not end.
    if (repeater < 1) {
        throw ERangeError();
    }
    // 64-bit arithmetic: a range ending at 65535 must not wrap around and loop for ever.
    std::int64_t value = rangeFrom;
    do {
        Add2Range(static_cast<std::uint16_t>(value));
        value += repeater;
    } while (value <= rangeTo);
}

QString TCronPart::ReplaceDaynames(const QString &Value)
{
    return ReplaceNames(Value, DayNames);
}

QString TCronPart::ReplaceMonthNames(const QString &Value)
{
    return ReplaceNames(Value, MonthNames);
}

void TCronPart::Add2Range(std::uint16_t Value)
{
    if (Value < fValidFrom || Value > fValidTo) {
        return;
    }
    int index = 0;
    if (FindInRange(Value, index)) {
        return;
    }
    // Inserting at the position FindInRange reported keeps the set sorted, which the bisection and
    // NextVal rely on.
    fRange.insert(fRange.begin() + index, Value);
}

bool TCronPart::FindInRange(std::uint16_t Value, int &index) const
{
    int low = 0;
    int high = Count() - 1;
    // Entries before low are smaller than Value and entries after high are larger, so once the two
    // cross, low is the insertion position. In {10, 20, 30}, 25 moves low to 2 and high to 1,
    // giving index 2.
    while (low <= high) {
        const int middle = (low + high) / 2;
        const std::uint16_t found = fRange[static_cast<std::size_t>(middle)];
        if (found > Value) {
            high = middle - 1;
        } else if (found < Value) {
            low = middle + 1;
        } else {
            index = middle;
            return true;
        }
    }
    index = low;
    return false;
}

std::uint16_t TCronPart::NextVal(std::uint16_t v) const
{
    int index = 0;
    if (Fullrange() || FindInRange(v, index)) {
        return v;
    }
    // The set has an element here, since Fullrange is true for an empty one. With {0, 15, 30, 45},
    // 20 gives 30, while 50 gives index 4 and wraps to 0.
    return index < Count() ? fRange[static_cast<std::size_t>(index)] : fRange.front();
}

namespace {

// The field value as NextVal takes it; years before 0 never occur in a search from a real moment.
std::uint16_t AsFieldValue(int value)
{
    return static_cast<std::uint16_t>(std::clamp(value, 0, static_cast<int>(ItemValueLimit)));
}

TMoment FirstOfNextMonth(int year, int month)
{
    return month == 12 ? TMoment::FromFields(year + 1, 1, 1) : TMoment::FromFields(year, month + 1, 1);
}

// The part of every push: a part that matches anything, or a field value it allows, leaves the
// candidate alone; otherwise move decides where the candidate goes and what the push answers.
template <class Move>
bool Push(const TCronPart &part, TMoment &NextDate, int TMoment::Fields::*field, Move move)
{
    if (part.Fullrange()) {
        return true;
    }
    const TMoment::Fields now = NextDate.Decode();
    const int value = now.*field;
    const int next = part.NextVal(AsFieldValue(value));
    return next == value || move(now, next, value);
}

// Hour, minute and second: value next within the same day, hour or minute (unit outer), or, wrapped,
// within the following one; the finer fields become 0.
bool PushClockField(const TCronPart &part, TMoment &NextDate, int TMoment::Fields::*field, std::int64_t unit,
                    std::int64_t outer)
{
    return Push(part, NextDate, field,
                [&NextDate, unit, outer](const TMoment::Fields &, int next, int value) {
                    // With minutes {0, 15, 30, 45}, 10:20:40 becomes 10:30:00 and answers true.
                    // 10:50:20 wraps to 11:00:00 and answers false, because the hour has changed
                    // and must be matched again.
                    const TMoment start = NextDate.TruncatedTo(outer);
                    NextDate = (next > value ? start : start.AddMSecs(outer)).AddMSecs(next * unit);
                    return next > value;
                });
}

} // namespace

bool TCronPart::PushYear(TMoment &NextDate) const
{
    // Push answers true for a part that matches any year, so this test is what ends the search for
    // a plan that no date satisfies.
    if (NextDate.Decode().year > fValidTo) {
        return false;
    }
    return Push(*this, NextDate, &TMoment::Fields::year,
                [&NextDate](const TMoment::Fields &, int next, int year) {
                    if (next > year) {
                        NextDate = TMoment::FromFields(next, 1, 1);
                    }
                    return next > year;
                });
}

bool TCronPart::PushMonth(TMoment &NextDate) const
{
    return Push(*this, NextDate, &TMoment::Fields::month,
                [&NextDate](const TMoment::Fields &now, int next, int month) {
                    // With months {3, 6}, 15 April 2024 becomes 1 June 2024, true; a day in July
                    // 2024 wraps to 1 March 2025, false, so the new year is matched too.
                    NextDate = TMoment::FromFields(next > month ? now.year : now.year + 1, next, 1);
                    return next > month;
                });
}

bool TCronPart::PushDayOfMonth(TMoment &NextDate) const
{
    return Push(
        *this, NextDate, &TMoment::Fields::day, [&NextDate](const TMoment::Fields &now, int next, int day) {
            if (next > day) {
                // With day 31 on 5 April the month is too short: the candidate goes to 1 May, and
                // a new pass takes it to 31 May.
                if (next <= DaysInMonth(now.year, now.month)) {
                    NextDate = TMoment::FromFields(now.year, now.month, next);
                    return true;
                }
                NextDate = FirstOfNextMonth(now.year, now.month);
                return false;
            }
            // Day next of the following month, cut to that month's length.
            const TMoment::Fields following = FirstOfNextMonth(now.year, now.month).Decode();
            // The cut day need not be an allowed one, as the next pass moves it on. With day 30,
            // 31 January 2023 becomes 28 February, then 1 March, then 30 March.
            NextDate = TMoment::FromFields(following.year, following.month,
                                           std::min(next, DaysInMonth(following.year, following.month)));
            return false;
        });
}

bool TCronPart::PushDayOfWeek(TMoment &NextDate) const
{
    // Wednesday (3) to Friday (5) is 2 days; Friday to Monday (1) wraps, 7 - 5 + 1 = 3. Dropping
    // the time of day lets the early hours of the new day match.
    return Push(*this, NextDate, &TMoment::Fields::dayOfWeek,
                [&NextDate](const TMoment::Fields &, int next, int day) {
                    // Always a new pass: the new day must match the year, month and day of month again.
                    NextDate = NextDate.StartOfDay().AddDays(next > day ? next - day : 7 - day + next);
                    return false;
                });
}

bool TCronPart::PushHour(TMoment &NextDate) const
{
    return PushClockField(*this, NextDate, &TMoment::Fields::hour, TMoment::MSecsPerHour,
                          TMoment::MSecsPerDay);
}

bool TCronPart::PushMinute(TMoment &NextDate) const
{
    return PushClockField(*this, NextDate, &TMoment::Fields::minute, TMoment::MSecsPerMinute,
                          TMoment::MSecsPerHour);
}

bool TCronPart::PushSecond(TMoment &NextDate) const
{
    return PushClockField(*this, NextDate, &TMoment::Fields::second, TMoment::MSecsPerSecond,
                          TMoment::MSecsPerMinute);
}

namespace {

// Blanks and control characters, the characters a plan is trimmed of.
bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= u' ';
}

QString TrimBlanksAndControls(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsBlankOrControl(text[first])) {
        ++first;
    }
    while (last > first && IsBlankOrControl(text[last - 1])) {
        --last;
    }
    return text.mid(first, last - first);
}

} // namespace

void TPlan::reset()
{
    for (int i = 0; i < 6; ++i) {
        parts[i].clear();
    }
    // Second 0 holds a five-field plan to one match per minute; an empty text here would match
    // every second.
    parts[6] = QStringLiteral("0");
    parts[7] = QStringLiteral("0");
}

void TPlan::setText(const QString &Value)
{
    reset();
    // Each replacement is one pass, so "   " shrinks to "  " and still leaves an empty field.
    QString text = Value;
    // Separates stars written together: "5**" becomes "5 * *". The next two replacements undo its
    // side effects, so the order matters: "1,*" turns into "1, *" and back, and "0 *" gets a
    // second blank and loses it again.
    text.replace(u'*', QStringLiteral(" *"));
    text.replace(QStringLiteral(", "), QStringLiteral(","));
    text.replace(QStringLiteral("  "), QStringLiteral(" "));
    text = TrimBlanksAndControls(text);
    if (text.isEmpty()) {
        return;
    }
    const QStringList fields = text.split(u' ');
    for (qsizetype i = 0; i < fields.size() && i < FieldCount; ++i) {
        parts[static_cast<std::size_t>(i)] = fields[i];
    }
}

void SplitString(const QString &s, QChar delim, QStringList &ts)
{
    QString piece;
    for (const QChar c : s) {
        if (c == delim) {
            ts.append(piece);
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    if (!piece.isEmpty()) {
        ts.append(piece);
    }
}

std::optional<std::int32_t> ReadInt32(const QString &text)
{
    qsizetype pos = 0;
    const bool negative = !text.isEmpty() && text.front() == u'-';
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        pos = 1;
    }
    if (pos == text.size()) {
        return std::nullopt;
    }
    // The magnitude may reach 2147483648 only for a negative number.
    const std::int64_t limit = negative ? -std::int64_t{std::numeric_limits<std::int32_t>::min()}
                                        : std::int64_t{std::numeric_limits<std::int32_t>::max()};
    std::int64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const char16_t c = text[pos].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c - u'0');
        // Tested after each digit, so value stays below ten times limit plus 10 and a text of any
        // length fits 64 bits.
        if (value > limit) {
            return std::nullopt;
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

} // namespace Tarn::Cron
