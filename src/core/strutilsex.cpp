/*
 * Finds and replaces text, makes random texts, and holds the upper-casing and trimming helpers. A
 * search that ignores case puts both texts through AnsiUpperCase and then compares exactly; since
 * that function keeps the length, an index in the folded text is also the index in the original.
 * Replace first gathers the match positions through Pos and then builds the result from the
 * original text, so what lies between matches keeps its case.
 */
#include "core/strutilsex.h"

#include "core/error.h"

#include <QList>
#include <QRandomGenerator>
#include <algorithm>

namespace Tarn::StrUtilsEx {

namespace {

// Looks at code points, not UTF-16 units, so that cased letters stored as surrogate pairs count
// too.
bool HasCasedLetters(QStringView s)
{
    for (const char32_t c : s.toUcs4()) {
        if (QChar::toUpper(c) != QChar::toLower(c)) {
            return true;
        }
    }
    return false;
}

const QString BasicChars = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
// Must stand below BasicChars, as globals of one file are initialised in the order of their
// definition. Each character is a single UTF-16 unit, so Str_RandGenerate can pick by index.
const QString ExtendedChars = BasicChars + QStringLiteral("~!@#$%^&*()_+<>?\":.,|{}[]\\/'-;\u2116`");

} // namespace

qint32 Pos(const QString &SubStr, const QString &Str, qint32 Offset)
{
    // The sum is the last position a match at Offset would fill: in a text of 5, Offset 4 with 3
    // characters needs 3 + 3 = 6, so there is no match.
    if (SubStr.isEmpty() || Str.isEmpty() || Offset < 1 || Offset - 1 + SubStr.size() > Str.size()) {
        return 0;
    }
    return qint32(Str.indexOf(SubStr, Offset - 1, Qt::CaseSensitive) + 1);
}

QString Replace(const QString &S, const QString &OldPattern, const QString &NewPattern, TReplaceFlags Flags)
{
    if (S.isEmpty()) {
        return {};
    }
    QString pattern = OldPattern;
    QString searched = S;
    if (Flags & rfIgnoreCase) {
        pattern = AnsiUpperCase(OldPattern);
        // A pattern without cased letters is sought in S itself, which saves the upper-cased copy.
        if (HasCasedLetters(OldPattern)) {
            searched = AnsiUpperCase(S);
        }
    }

    // Matches from left to right, never overlapping; positions are the same in S and in its upper case.
    QList<qint32> matches;
    matches.reserve(32);
    // The next search starts behind the match: "aa" in "aaaa" is found at 1 and 3, and the search
    // from 5 gives 0. An empty pattern gives 0 at once, so S comes back unchanged.
    for (qint32 at = Pos(pattern, searched, 1); at > 0;
         at = Pos(pattern, searched, at + qint32(pattern.size()))) {
        matches.append(at - 1);
        if (!(Flags & rfReplaceAll)) {
            break;
        }
    }
    if (matches.isEmpty()) {
        return S;
    }

    const qsizetype oldLength = OldPattern.size();
    const qsizetype newLength = NewPattern.size();
    if (oldLength == newLength) {
        QString result = S;
        // data() detaches result from S, so the overwriting below does not reach the caller's
        // text.
        QChar *out = result.data();
        for (const qint32 at : matches) {
            std::copy_n(NewPattern.constData(), newLength, out + at);
        }
        return result;
    }

    // The size must be exact, because the copies below fill the uninitialised text without a
    // check: "a-b-c" with "-" replaced by "--" takes 5 + 2 * (2 - 1) = 7 characters.
    QString result(S.size() + matches.size() * (newLength - oldLength), Qt::Uninitialized);
    QChar *out = result.data();
    qsizetype from = 0;
    for (const qint32 at : matches) {
        out = std::copy(S.constData() + from, S.constData() + at, out);
        out = std::copy_n(NewPattern.constData(), newLength, out);
        from = at + oldLength;
    }
    std::copy(S.constData() + from, S.constData() + S.size(), out);
    return result;
}

qint32 Str_PosInt(const QString &ASubText, const QString &AText)
{
    return Pos(AnsiUpperCase(ASubText), AnsiUpperCase(AText), 1);
}

bool Str_PosBool(const QString &ASubText, const QString &AText)
{
    return Str_PosInt(ASubText, AText) > 0;
}

QString Str_Replace(const QString &Str, const QStringList &OldPattern, const QStringList &NewPattern,
                    TReplaceFlags Flags)
{
    if (OldPattern.size() != NewPattern.size()) {
        throw EError(QStringLiteral("Str_Replace: %1 patterns but %2 replacements")
                         .arg(OldPattern.size())
                         .arg(NewPattern.size()));
    }
    QString result = Str;
    for (qsizetype i = 0; i < OldPattern.size(); ++i) {
        // A later pair also sees what an earlier one put in: "a" to "b" followed by "b" to "c"
        // turns "a" into "c".
        result = Replace(result, OldPattern[i], NewPattern[i], Flags);
    }
    return result;
}

QString Str_RandGenerate(qint32 Num, bool UseExtra)
{
    if (Num <= 0) {
        return {};
    }
    const QString &chars = UseExtra ? ExtendedChars : BasicChars;
    QRandomGenerator *random = QRandomGenerator::system();
    QString result(Num, Qt::Uninitialized);
    for (QChar &c : result) {
        // bounded leaves out its upper limit, so the index stays inside chars.
        c = chars[random->bounded(qint32(chars.size()))];
    }
    return result;
}

QString AnsiFirstUpperCase(const QString &S)
{
    if (S.isEmpty()) {
        return S;
    }
    // A leading surrogate pair is one letter and goes to AnsiUpperCase whole; half a pair would be
    // left as it is.
    const qsizetype first = S.front().isHighSurrogate() && S.size() > 1 && S[1].isLowSurrogate() ? 2 : 1;
    return AnsiUpperCase(QStringView(S).left(first)) + S.mid(first);
}

} // namespace Tarn::StrUtilsEx

namespace Tarn {

QString AnsiUpperCase(QStringView S)
{
    QString result(S.size(), Qt::Uninitialized);
    QChar *out = result.data();
    for (qsizetype i = 0; i < S.size(); ++i) {
        const QChar c = S[i];
        // Keys, names and placeholders are nearly always ASCII; the table lookup is many times dearer.
        if (c.unicode() < 0x80) {
            out[i] = c.unicode() >= u'a' && c.unicode() <= u'z' ? QChar(c.unicode() - 0x20) : c;
            continue;
        }
        if (c.isHighSurrogate() && i + 1 < S.size() && S[i + 1].isLowSurrogate()) {
            const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(c, S[i + 1]));
            // A pair stays a pair; a mapping out of the supplementary planes would move positions.
            const bool staysPair = QChar::requiresSurrogates(upper);
            out[i] = staysPair ? QChar(QChar::highSurrogate(upper)) : c;
            out[i + 1] = staysPair ? QChar(QChar::lowSurrogate(upper)) : S[i + 1];
            ++i;
            continue;
        }
        out[i] = c.isSurrogate() ? c : c.toUpper();
    }
    return result;
}

QString Trim(QStringView S)
{
    return TrimmedView(S).toString();
}

QStringView TrimmedView(QStringView S)
{
    qsizetype start = 0;
    qsizetype end = S.size();
    while (start < end && S[start].unicode() <= 0x20) {
        ++start;
    }
    while (end > start && S[end - 1].unicode() <= 0x20) {
        --end;
    }
    // The view points into the text behind S and must not outlive it. For a text of blanks only,
    // start has reached end and the view is empty.
    return S.mid(start, end - start);
}

} // namespace Tarn
