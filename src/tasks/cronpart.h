#pragma once

#include "tasks/cronmoment.h"

#include <QString>
#include <array>
#include <cstdint>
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

    const QString &Data() const { return FData; }
    // A changed text is parsed at once; parse errors reach the caller.
    void SetData(const QString &Value);
    TPartKind PartKind() const { return fPartKind; }
    bool Fullrange() const { return fFullrange || fRange.empty(); }
    std::uint16_t ValidFrom() const { return FValidFrom; }
    std::uint16_t ValidTo() const { return FValidTo; }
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
    QString FData;
    std::uint16_t FValidFrom;
    std::uint16_t FValidTo;
    TPartKind fPartKind;
    bool fFullrange = false;
    std::vector<std::uint16_t> fRange;
};

} // namespace Tarn::Cron
