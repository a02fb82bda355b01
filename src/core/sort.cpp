#include "core/sort.h"

#include <algorithm>
#include <limits>

namespace Tarn::Sort {

std::atomic<int> StrCmpLogicalWTried{0};
std::atomic<TStrCmpLogicalW> StrCmpLogicalWPtr{nullptr};

void EnsureStrCmpLogicalWLoaded()
{
    int expected = 0;
    // Linux offers no system logical comparison, so claiming the flag is all the first caller does and
    // the pointer stays empty: the fallback gives the order.
    StrCmpLogicalWTried.compare_exchange_strong(expected, 1);
}

namespace {

struct TToken
{
    QStringView Text;
    qint64 Num = 0;
    bool IsNum = false;
};

bool IsSeparator(QChar c)
{
    return c == u'-' || c == u'.' || c == u'_';
}

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Reads the token at pos (0-based) and moves pos past it; false at the end of s.
bool ReadToken(QStringView s, qsizetype &pos, TToken &token)
{
    const qsizetype length = s.size();
    if (pos < 0) {
        pos = 0;
    }
    while (pos < length && IsSeparator(s[pos])) {
        ++pos;
    }
    token = TToken{};
    if (pos >= length) {
        return false;
    }
    const qsizetype start = pos;
    if (IsDigit(s[pos])) {
        bool fits = true;
        qint64 value = 0;
        for (; pos < length && IsDigit(s[pos]); ++pos) {
            const int digit = s[pos].unicode() - u'0';
            if (fits && value > (std::numeric_limits<qint64>::max() - digit) / 10) {
                fits = false;
            }
            if (fits) {
                value = value * 10 + digit;
            }
        }
        token.Num = fits ? value : 0;
        token.IsNum = true;
        return true;
    }
    while (pos < length && !IsSeparator(s[pos]) && !IsDigit(s[pos])) {
        ++pos;
    }
    token.Text = s.mid(start, pos - start);
    return true;
}

char16_t FoldAscii(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - (u'a' - u'A')) : c;
}

int CompareText(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t ca = FoldAscii(a[i].unicode());
        const char16_t cb = FoldAscii(b[i].unicode());
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareToken(const TToken &a, const TToken &b)
{
    if (a.IsNum && b.IsNum) {
        return a.Num == b.Num ? 0 : (a.Num < b.Num ? -1 : 1);
    }
    if (a.IsNum != b.IsNum) {
        return a.IsNum ? -1 : 1;
    }
    return CompareText(a.Text, b.Text);
}

enum class TCharClass { Separator, Digit, Other };

TCharClass ClassOf(QChar c)
{
    return IsSeparator(c) ? TCharClass::Separator : IsDigit(c) ? TCharClass::Digit : TCharClass::Other;
}

// The length of the texts' common beginning, and where the run of one character class that holds its
// end begins. Tokens end where the class changes, so the tokens before that run are the same in both
// and compare alike; sorted paths and keys share long beginnings.
struct TCommonStart
{
    qsizetype length = 0;
    qsizetype runStart = 0;
};

TCommonStart CommonStart(QStringView s1, QStringView s2)
{
    const qsizetype shorter = std::min(s1.size(), s2.size());
    TCommonStart common;
    while (common.length < shorter && s1[common.length] == s2[common.length]) {
        ++common.length;
    }
    common.runStart = common.length;
    if (common.length > 0) {
        const TCharClass run = ClassOf(s1[common.length - 1]);
        while (common.runStart > 0 && ClassOf(s1[common.runStart - 1]) == run) {
            --common.runStart;
        }
    }
    return common;
}

qsizetype TextRunEnd(QStringView s, qsizetype pos)
{
    while (pos < s.size() && ClassOf(s[pos]) == TCharClass::Other) {
        ++pos;
    }
    return pos;
}

// The token sequences compared in order; a sequence that is a prefix of the other sorts first.
int CompareTokens(QStringView s1, QStringView s2)
{
    const TCommonStart common = CommonStart(s1, s2);
    qsizetype i = common.runStart;
    qsizetype j = common.runStart;
    if (common.runStart < common.length && ClassOf(s1[common.length - 1]) == TCharClass::Other) {
        // Both are inside one text token whose beginning they share: the rest of it decides.
        i = TextRunEnd(s1, common.length);
        j = TextRunEnd(s2, common.length);
        if (const int order = CompareText(s1.mid(common.length, i - common.length),
                                          s2.mid(common.length, j - common.length))) {
            return order;
        }
    }
    TToken t1;
    TToken t2;
    for (;;) {
        const bool has1 = ReadToken(s1, i, t1);
        const bool has2 = ReadToken(s2, j, t2);
        if (!has1) {
            return has2 ? -1 : 0;
        }
        if (!has2) {
            return 1;
        }
        if (const int order = CompareToken(t1, t2)) {
            return order;
        }
    }
}

bool EndsWithSeparator(QStringView s)
{
    return !s.isEmpty() && IsSeparator(s.back());
}

} // namespace

int NaturalCompare_Fallback(QStringView S1, QStringView S2)
{
    if (S1.isEmpty()) {
        return S2.isEmpty() ? 0 : -1;
    }
    if (S2.isEmpty()) {
        return 1;
    }
    if (const int order = CompareTokens(S1, S2)) {
        return order;
    }
    // Alike tokens: once S1 has no token left, characters of S2 that remain (only separators can remain
    // after its last token) put S1 first; S1's own trailing separators count for nothing.
    return EndsWithSeparator(S2) ? -1 : 0;
}

int NaturalCompare(QStringView S1, QStringView S2)
{
    EnsureStrCmpLogicalWLoaded();
    if (const TStrCmpLogicalW system = StrCmpLogicalWPtr.load()) {
        return system(S1, S2);
    }
    return NaturalCompare_Fallback(S1, S2);
}

bool NaturalLess(QStringView S1, QStringView S2)
{
    if (const int order = CompareTokens(S1, S2)) {
        return order < 0;
    }
    // Alike tokens: a text without trailing separators (the empty one included) first, as NaturalCompare
    // has it; texts that both end in separators are equivalent.
    return !EndsWithSeparator(S1) && EndsWithSeparator(S2);
}

} // namespace Tarn::Sort
