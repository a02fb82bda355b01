#pragma once

// The pieces every console reply of the API is built from: colour sequences, cells padded to their
// width inside their colour, the rule under a table's heading, the tree glyphs, the marker, language
// texts and the shown form of a time. The command-line tool prints these texts in an ANSI console.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <initializer_list>

namespace Tarn::API::Console {

enum class Colour { Grey, Red, Green, Yellow, Cyan };

inline const QString CrLf = QStringLiteral("\r\n");
// ESC "[0m": closes every coloured span and opens every rule line.
QString Reset();
QString Sequence(Colour colour);

// text padded with spaces to width (never cut), as "%-Ns".
QString Left(const QString &text, int width);
// Spaces, then text ending at column width (never cut), as "%Ns".
QString Right(const QString &text, int width);
// The colour, text padded to width, the reset.
QString Cell(Colour colour, const QString &text, int width);
// width spaces in grey.
QString BlankCell(int width);
// " ■" as a 3-wide cell: green when present, grey otherwise.
QString Marker(bool present);

// The cells of one table row, two spaces between neighbours.
QString Columns(const QStringList &cells);

struct TColumn
{
    const char *title; // language key of the column's title
    int width;
};
// The titles padded to their widths, as a table's heading line.
QString Heading(std::initializer_list<TColumn> columns);

// CR LF, the reset and 115 "─": the line under a table's heading.
QString RuleLine();
// The glyph before a group's row: " └─ " for its last row, " ├─ " before the others.
QString TreeGlyph(bool last);

// CR LF CR LF when text already holds something: what separates one table from the one before it.
QString SectionPrefix(const QString &text);

// Unix milliseconds (whole seconds, truncated) as local time in the pattern of `datetime_format`.
QString FormatUnixTime(qint64 unixMs);

} // namespace Tarn::API::Console
