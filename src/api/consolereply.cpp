/*
 * Builds console replies as plain strings without keeping any state. Cell pads text and wraps it
 * in a colour sequence and a reset, Columns joins such cells into a row, and Heading does the same
 * for uncoloured titles that it first looks up as language texts.
 */
#include "api/consolereply.h"

#include "core/datetimeformat.h"
#include "runtime/lang.h"

#include <QDateTime>

namespace Tarn::API::Console {

namespace {

constexpr int RuleWidth = 115;

} // namespace

QString Reset()
{
    return QChar(27) + QStringLiteral("[0m");
}

QString Sequence(Colour colour)
{
    switch (colour) {
    case Colour::Grey:
        return QChar(27) + QStringLiteral("[90m");
    case Colour::Red:
        return QChar(27) + QStringLiteral("[91m");
    case Colour::Green:
        return QChar(27) + QStringLiteral("[92m");
    case Colour::Yellow:
        return QChar(27) + QStringLiteral("[93m");
    case Colour::Cyan:
        return QChar(27) + QStringLiteral("[36m");
    }
    // Reached only by a value outside the enumeration; the text then simply gets no colour
    // sequence.
    return {};
}

QString Left(const QString &text, int width)
{
    return text.leftJustified(width, QLatin1Char(' '));
}

QString Right(const QString &text, int width)
{
    return text.rightJustified(width, QLatin1Char(' '));
}

// The padding comes before the colour is added, so the escape characters don't count towards the
// width: "ab" at width 5 becomes the sequence, "ab", three spaces and the reset.
QString Cell(Colour colour, const QString &text, int width)
{
    return Sequence(colour) + Left(text, width) + Reset();
}

QString BlankCell(int width)
{
    return Cell(Colour::Grey, QString(), width);
}

QString Marker(bool present)
{
    return Cell(present ? Colour::Green : Colour::Grey, QStringLiteral(" \u25A0"), 3);
}

QString Columns(const QStringList &cells)
{
    return cells.join(QStringLiteral("  "));
}

QString Heading(std::initializer_list<TColumn> columns)
{
    QStringList titles;
    for (const TColumn &column : columns) {
        titles << Left(Lang(column.title), column.width);
    }
    return Columns(titles);
}

QString RuleLine()
{
    return CrLf + Reset() + QString(RuleWidth, QChar(0x2500));
}

QString TreeGlyph(bool last)
{
    return last ? QStringLiteral(" \u2514\u2500 ") : QStringLiteral(" \u251C\u2500 ");
}

QString SectionPrefix(const QString &text)
{
    return text.isEmpty() ? QString() : CrLf + CrLf;
}

// The division drops the milliseconds: 1999 is shown as second 1.
QString FormatUnixTime(qint64 unixMs)
{
    return FormatDateTime(Lang("datetime_format"), QDateTime::fromSecsSinceEpoch(unixMs / 1000));
}

} // namespace Tarn::API::Console
