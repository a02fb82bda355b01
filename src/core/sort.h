#pragma once

// The natural ("logical") order of every sorted list the user sees: digit runs compare by value, ASCII
// letters without regard to case, "-", "." and "_" only split tokens.

#include <QString>
#include <QStringView>
#include <atomic>

namespace Tarn::Sort {

// A system logical comparison, when the platform has one; Linux has none, so it stays empty.
using TStrCmpLogicalW = int (*)(QStringView, QStringView);
extern std::atomic<int> StrCmpLogicalWTried;
extern std::atomic<TStrCmpLogicalW> StrCmpLogicalWPtr;

// Looks for the system comparison once per run; later calls do nothing.
void EnsureStrCmpLogicalWLoaded();

// Negative, zero or positive as S1 sorts before, with or after S2.
int NaturalCompare(QStringView S1, QStringView S2);
// The program's own natural comparison.
int NaturalCompare_Fallback(QStringView S1, QStringView S2);

// A strict weak order that agrees with NaturalCompare wherever NaturalCompare is antisymmetric. Texts
// whose tokens are alike but which end in separators compare below each other in NaturalCompare ("a-",
// "a_"); here they are equivalent. Sort with this and std::stable_sort, never NaturalCompare.
bool NaturalLess(QStringView S1, QStringView S2);

} // namespace Tarn::Sort

namespace Tarn {
using Sort::NaturalCompare;
using Sort::NaturalLess;
} // namespace Tarn
