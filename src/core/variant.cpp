#include "core/variant.h"

#include "core/error.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace Tarn {

Variant::Variant(const Variant &other) : fType(other.fType)
{
    if (fType == varUString) {
        // No string lives in the union yet, so it must be constructed in place; assigning to fStr
        // would use an object that does not exist.
        new (&fStr) QString(other.fStr);
    } else {
        fInt = other.fInt;
    }
}

Variant::Variant(Variant &&other) noexcept : fType(other.fType)
{
    if (fType == varUString) {
        // The source keeps its varUString type and a live, moved-from string, which its own
        // destructor still has to end.
        new (&fStr) QString(std::move(other.fStr));
    } else {
        fInt = other.fInt;
    }
}

Variant &Variant::operator=(const Variant &other)
{
    if (this != &other) {
        // The copy is made before anything here changes, so if copying throws, the old value is
        // still intact.
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Variant &Variant::operator=(Variant &&other) noexcept
{
    if (this == &other) {
        return *this;
    }
    // With a string on both sides the member stays alive, and a plain move assignment is enough.
    if (fType == varUString && other.fType == varUString) {
        fStr = std::move(other.fStr);
        return *this;
    }
    // The old string must end before fType is overwritten, because fType is the only record that
    // it exists.
    if (fType == varUString) {
        fStr.~QString();
    }
    fType = other.fType;
    if (fType == varUString) {
        new (&fStr) QString(std::move(other.fStr));
    } else {
        fInt = other.fInt;
    }
    return *this;
}

Variant::~Variant()
{
    if (fType == varUString) {
        fStr.~QString();
    }
}

Variant Variant::Null()
{
    Variant v;
    v.fType = varNull;
    return v;
}

bool Variant::IsInteger() const
{
    switch (fType) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
        return true;
    default:
        return false;
    }
}

bool Variant::IsFloat() const
{
    return fType == varSingle || fType == varDouble || fType == varCurrency || fType == varDate;
}

QString Variant::ToString() const
{
    if (fType == varUString) {
        return fStr;
    }
    if (fType == varBoolean) {
        return fInt != 0 ? QStringLiteral("True") : QStringLiteral("False");
    }
    // Must come before the IsInteger branch, which also accepts varUInt64 and would print values
    // above 2^63 - 1 as negative.
    if (fType == varUInt64) {
        return QString::number(quint64(fInt));
    }
    if (IsInteger()) {
        return QString::number(fInt);
    }
    if (IsFloat()) {
        return FloatToStr(fFloat);
    }
    return {};
}

void Variant::FailConversion(const char *target) const
{
    throw EError(QStringLiteral("Could not convert the value \"%1\" into type (%2)")
                     .arg(ToString(), QLatin1String(target)));
}

qint64 Variant::ToInt64() const
{
    if (IsInteger()) {
        return fInt; // an UInt64 by the signed reading of its bits
    }
    switch (fType) {
    case varEmpty:
        return 0;
    case varBoolean:
        return fInt != 0 ? 1 : 0;
    case varUString: {
        bool ok = false;
        const qint64 value = fStr.toLongLong(&ok, 10);
        if (!ok) {
            FailConversion("Int64");
        }
        return value;
    }
    default:
        break;
    }
    // The bound lies just below 2^63 (about 9.223e18), so llround cannot overflow; isfinite keeps
    // out NaN and the infinities. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (IsFloat() && std::isfinite(fFloat) && std::fabs(fFloat) < 9.2e18) {
        return std::llround(fFloat);
    }
    // Null ends here and raises, whereas Empty has already returned 0.
    FailConversion("Int64");
}

qint32 Variant::ToInt() const
{
    const qint64 value = ToInt64();
    // An UInt64 is compared unsigned: 2^64 - 1 reads as -1 through ToInt64 and would otherwise
    // pass as a fitting value.
    const bool fits = fType == varUInt64 ? quint64(fInt) <= quint64(std::numeric_limits<qint32>::max())
                                         : value >= std::numeric_limits<qint32>::min() &&
                                               value <= std::numeric_limits<qint32>::max();
    if (!fits) {
        FailConversion("Integer");
    }
    return qint32(value);
}

quint64 Variant::ToUInt64() const
{
    if (fType == varUString) {
        bool ok = false;
        const quint64 value = fStr.toULongLong(&ok, 10);
        if (ok) {
            return value;
        }
    }
    // A string that is no unsigned number gets a second chance as a signed one, so "-1" gives 2^64
    // - 1; other text raises EError there.
    return quint64(ToInt64());
}

double Variant::ToDouble() const
{
    if (IsFloat()) {
        return fFloat;
    }
    // Without this case the fallback to ToInt64 would turn values above 2^63 - 1 negative.
    if (fType == varUInt64) {
        return double(quint64(fInt));
    }
    if (fType == varUString) {
        bool ok = false;
        const double value = fStr.toDouble(&ok);
        if (!ok) {
            FailConversion("Double");
        }
        return value;
    }
    return double(ToInt64());
}

bool Variant::ToBool() const
{
    if (fType == varBoolean) {
        return fInt != 0;
    }
    if (fType == varUString) {
        if (fStr.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
            return true;
        }
        if (fStr.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
            return false;
        }
        // Other strings count only as decimal integers: "2" is true and "0" false, while "yes"
        // raises EError, although IniReadBool accepts it.
        bool ok = false;
        const qint64 value = fStr.toLongLong(&ok, 10);
        if (!ok) {
            FailConversion("Boolean");
        }
        return value != 0;
    }
    if (IsFloat()) {
        return fFloat != 0;
    }
    // ToInt64 would refuse Null as well, but its message would name Int64 as the target. Empty
    // passes on and becomes false.
    if (fType == varNull) {
        FailConversion("Boolean");
    }
    return ToInt64() != 0;
}

bool Variant::operator==(const Variant &other) const
{
    // Kinds are not converted for the comparison, so an Integer 1 differs from an Int64 1.
    if (fType != other.fType) {
        return false;
    }
    if (fType == varUString) {
        return fStr == other.fStr;
    }
    if (IsFloat()) {
        return fFloat == other.fFloat;
    }
    return fInt == other.fInt;
}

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
    // Catches negative zero too, which would otherwise come out with a sign.
    if (value == 0) {
        return QStringLiteral("0");
    }
    // "-d.dddddddddddddde-XXX": the digits rounded to the precision and the decimal exponent.
    char buffer[40];
    // Rounding happens before the exponent is read, so a carry is already counted:
    // 999999999999999.9 becomes 1.00000000000000e+15 and ends as "1E15".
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
    while (digits.size() > 1 && digits.endsWith('0')) {
        digits.chop(1);
    }

    QByteArray text;
    if (negative) {
        text.append('-');
    }
    // The first digit stands alone before the point: digits "15" with exponent -7 give "1.5E-7".
    // Exponent -5 is still written in fixed notation.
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
        // For 0.00001 the exponent is -5, so four zeros go between "0." and the digit.
        text.append(QByteArray(-exponent - 1, '0'));
        text.append(digits);
    } else {
        const int intDigits = exponent + 1;
        // 1200 has digits "12" and four integer places, so two of the stripped zeros are put back;
        // 1234.5 has digits "12345" and is split after the fourth.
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
