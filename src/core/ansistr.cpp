/*
 * Provides upper-casing that keeps the length of the text, so a position found in the result also
 * fits the source, and trimming of blanks and control characters at both ends.
 */
#include "core/ansistr.h"

namespace Tarn {

QString AnsiUpperCase(QStringView S)
{
    QString result(S.size(), Qt::Uninitialized);
    QChar *out = result.data();
    for (qsizetype i = 0; i < S.size(); ++i) {
        const QChar c = S[i];
        if (c.isHighSurrogate() && i + 1 < S.size() && S[i + 1].isLowSurrogate()) {
            const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(c, S[i + 1]));
            // A pair stays a pair; a mapping out of the supplementary planes would move positions.
            const bool staysPair = QChar::requiresSurrogates(upper);
            out[i] = staysPair ? QChar(QChar::highSurrogate(upper)) : c;
            out[i + 1] = staysPair ? QChar(QChar::lowSurrogate(upper)) : S[i + 1];
            ++i;
            continue;
        }
        // One character gives one character, so "ß" stays "ß" instead of growing to "SS". A lone
        // surrogate is copied unchanged.
        out[i] = c.isSurrogate() ? c : c.toUpper();
    }
    return result;
}

QString Trim(QStringView S)
{
    qsizetype start = 0;
    qsizetype end = S.size();
    // Everything up to 0x20 goes, line ends and tabs included, but a no-break space stays. A text
    // of blanks only ends with start equal to end and gives an empty string.
    while (start < end && S[start].unicode() <= 0x20) {
        ++start;
    }
    while (end > start && S[end - 1].unicode() <= 0x20) {
        --end;
    }
    return S.mid(start, end - start).toString();
}

} // namespace Tarn
