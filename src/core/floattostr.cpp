/*
 * Lets snprintf round the value to 15 significant digits in scientific form, takes digits and
 * exponent apart, and lays them out again in fixed or exponent notation.
 */
#include "core/floattostr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Tarn {

namespace {
constexpr int Precision = 15;
}

QString FloatToStr(double value)
{
    if (std::isnan(value)) {
        return QStringLiteral("NAN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    }
    // Negative zero compares equal to 0 as well, so it loses its sign here.
    if (value == 0) {
        return QStringLiteral("0");
    }
    // "-d.dddddddddddddde-XXX": the digits rounded to the precision and the decimal exponent.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.*e", Precision - 1, value);
    const bool negative = buffer[0] == '-';
    const char *mantissa = buffer + (negative ? 1 : 0);
    const char *e = std::strchr(mantissa, 'e');
    const int exponent = std::atoi(e + 1);
    QByteArray digits;
    for (const char *p = mantissa; p < e; ++p) {
        if (*p != '.') {
            digits.append(*p);
        }
    }
    // 0.1 arrives as 100000000000000 and shrinks to 1.
    while (digits.size() > 1 && digits.endsWith('0')) {
        digits.chop(1);
    }

    QByteArray text;
    if (negative) {
        text.append('-');
    }
    // This is the exponent after rounding: 999999999999999.9 becomes 1.00000000000000e+15 and is
    // written as 1E15.
    if (exponent >= Precision || exponent < -5) {
        text.append(digits.at(0));
        if (digits.size() > 1) {
            text.append('.');
            text.append(digits.mid(1));
        }
        text.append('E');
        text.append(QByteArray::number(exponent));
    } else if (exponent < 0) {
        text.append("0.");
        // 0.00123 has exponent -3 and digits 123, so two zeros go between the point and the
        // digits.
        text.append(QByteArray(-exponent - 1, '0'));
        text.append(digits);
    } else {
        // 123.45 has exponent 2, so 12345 is split after three digits; 1200 has digits 12 and gets
        // two zeros appended.
        const int intDigits = exponent + 1;
        if (digits.size() <= intDigits) {
            text.append(digits);
            text.append(QByteArray(intDigits - digits.size(), '0'));
        } else {
            text.append(digits.left(intDigits));
            text.append('.');
            text.append(digits.mid(intDigits));
        }
    }
    return QString::fromLatin1(text);
}

} // namespace Tarn
