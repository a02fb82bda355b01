#pragma once

// Text helpers whose exact behaviour the program relies on and Qt does not give.

#include <QString>
#include <QStringView>

namespace Tarn {

// Upper-cases code point by code point and keeps the length, so positions in the result are positions
// in S (QString::toUpper turns "ß" into "SS").
QString AnsiUpperCase(QStringView S);
// Removes the characters up to U+0020 from both ends (QString::trimmed removes Unicode white space).
QString Trim(QStringView S);

} // namespace Tarn
