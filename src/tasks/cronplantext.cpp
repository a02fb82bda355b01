/*
 * Cuts the text of a cron plan into eight field strings and provides the two helpers that field
 * parsing builds on. setText first fills in the defaults through reset, then evens out blanks and
 * stars, and last overwrites the fields the text supplies. The strings are stored without checking
 * their meaning, so a bad number surfaces only when a field is parsed.
 */
#include "tasks/cronplantext.h"

#include <limits>

namespace Tarn::Cron {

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
    parts[6] = QStringLiteral("0");
    parts[7] = QStringLiteral("0");
}

void TPlan::setText(const QString &Value)
{
    reset();
    // Each replacement is one pass, so "   " shrinks to "  " and still leaves an empty field.
    QString text = Value;
    // Has to run first: it puts a second blank into "0 *" and a blank after the comma of "1,*",
    // which the next two replacements take out.
    text.replace(u'*', QStringLiteral(" *"));
    text.replace(QStringLiteral(", "), QStringLiteral(","));
    text.replace(QStringLiteral("  "), QStringLiteral(" "));
    text = TrimBlanksAndControls(text);
    if (text.isEmpty()) {
        return;
    }
    const QStringList fields = text.split(u' ');
    // Fields past the eighth are ignored; an empty field does overwrite its default.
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
    // An empty text therefore appends nothing.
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
    // Catches the empty text as well as a lone sign.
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
        // Leaving here bounds value before the next multiplication, so it cannot overflow.
        if (value > limit) {
            return std::nullopt;
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

} // namespace Tarn::Cron
