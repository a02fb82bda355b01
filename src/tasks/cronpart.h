#pragma once

// The text of a cron plan: its fields, the part each field parses into, and the two ways parsing fails.

#include "core/error.h"
#include "tasks/cronmoment.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace Tarn::Cron {

// The field kinds in the order of the fields in a plan text.
enum class TPartKind { ckMinute, ckHour, ckDayOfTheMonth, ckMonth, ckDayOfTheWeek, ckYear, ckSecond };

inline constexpr int PartKindCount = 7;

// Three-letter names, matched without regard to case: days 1..7 from Monday, months 1..12.
extern const std::array<QString, 7> DayNames;
extern const std::array<QString, 12> MonthNames;

// One field of a plan: the sorted set of the values its text allows. An empty set matches any value, so
// a missing field, an empty one and one whose values all fell outside the bounds all mean "any".
class TCronPart
{
public:
    explicit TCronPart(TPartKind aPartKind);

    const QString &Data() const { return fData; }
    // A changed text is parsed at once; parse errors reach the caller.
    void SetData(const QString &Value);
    TPartKind PartKind() const { return fPartKind; }
    bool Fullrange() const { return fFullrange || fRange.empty(); }
    std::uint16_t ValidFrom() const { return fValidFrom; }
    std::uint16_t ValidTo() const { return fValidTo; }
    int Count() const { return static_cast<int>(fRange.size()); }
    const std::vector<std::uint16_t> &Values() const { return fRange; }

    // Empties the set; the text stays.
    void Clear();
    // Rebuilds the set from the text.
    void Parse();
    // Adds the values of one comma-separated item: "*", "n", "a-b", "*/s" or "a-b/s".
    void ParsePart(const QString &Value);
    static QString ReplaceDaynames(const QString &Value);
    static QString ReplaceMonthNames(const QString &Value);

    // Values outside the bounds of the kind and duplicates are dropped.
    void Add2Range(std::uint16_t Value);
    // Bisection; when absent, index is the insertion position.
    bool FindInRange(std::uint16_t Value, int &index) const;

    // v itself when allowed, else the next allowed value above v, else (wrapped) the smallest one.
    std::uint16_t NextVal(std::uint16_t v) const;

    // Each moves the candidate forward to the next allowed value of its field. True: go on with the next
    // finer field; false: the candidate moved past a larger unit, start over from the year (for the year:
    // no later year exists, give up).
    bool PushYear(TMoment &NextDate) const;
    bool PushMonth(TMoment &NextDate) const;
    bool PushDayOfMonth(TMoment &NextDate) const;
    bool PushDayOfWeek(TMoment &NextDate) const;
    bool PushHour(TMoment &NextDate) const;
    bool PushMinute(TMoment &NextDate) const;
    bool PushSecond(TMoment &NextDate) const;

private:
    QString fData;
    std::uint16_t fValidFrom;
    std::uint16_t fValidTo;
    TPartKind fPartKind;
    bool fFullrange = false;
    std::vector<std::uint16_t> fRange;
};

// The field texts of a plan: minute, hour, day of month, month, day of week, year, second, execution limit.
struct TPlan
{
    static constexpr int FieldCount = 8;
    std::array<QString, FieldCount> parts;

    // Fields that are missing mean "any", except second and limit, which default to "0".
    void reset();
    void setText(const QString &Value);
};

// Appends the pieces of s between occurrences of delim to ts; every delimiter closes a piece, even an
// empty one, but an empty last piece is not appended ("1," gives one piece, ",5" two).
void SplitString(const QString &s, QChar delim, QStringList &ts);

// A signed 32-bit decimal integer: an optional sign and digits, nothing else.
std::optional<std::int32_t> ReadInt32(const QString &text);

// The two ways a cron plan can fail to parse; the messages are the ones users see in the logs.

// A number text that is not an integer: "'<text>' is not a valid integer value".
class EConvertError : public EError
{
public:
    explicit EConvertError(const QString &text)
        : EError(QStringLiteral("'%1' is not a valid integer value").arg(text))
    {
    }
};

// An empty item, a number outside 0..65535, a step below 1 or a negative execution limit.
class ERangeError : public EError
{
public:
    ERangeError() : EError(QStringLiteral("Range check error")) {}
};

} // namespace Tarn::Cron
