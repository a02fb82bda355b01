#pragma once

// Substring search and replacement with an ignore-case mode, pattern lists, random texts. Positions are
// 1-based UTF-16 positions; 0 means not found.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace Tarn::StrUtilsEx {

enum TReplaceFlag : int { rfReplaceAll = 1, rfIgnoreCase = 2 };
using TReplaceFlags = int; // 0, 1, 2 or 3

QString Replace(const QString &S, const QString &OldPattern, const QString &NewPattern, TReplaceFlags Flags);
qint32 Pos(const QString &SubStr, const QString &Str, qint32 Offset = 1);
qint32 Str_PosInt(const QString &ASubText, const QString &AText);
bool Str_PosBool(const QString &ASubText, const QString &AText);
// Applies each pair in list order to the running result; lists of different lengths raise EError.
QString Str_Replace(const QString &Str, const QStringList &OldPattern, const QStringList &NewPattern,
                    TReplaceFlags Flags);
// Num characters drawn from the system's random source: letters and digits, with UseExtra also
// punctuation.
QString Str_RandGenerate(qint32 Num, bool UseExtra);
QString AnsiFirstUpperCase(const QString &S);

} // namespace Tarn::StrUtilsEx

namespace Tarn {

// Text helpers whose exact behaviour the program relies on and Qt does not give.

// Upper-cases code point by code point and keeps the length, so positions in the result are positions
// in S (QString::toUpper turns "ß" into "SS").
QString AnsiUpperCase(QStringView S);
// Removes the characters up to U+0020 from both ends (QString::trimmed removes Unicode white space).
QString Trim(QStringView S);
// The same part of S without a copy.
QStringView TrimmedView(QStringView S);

} // namespace Tarn
