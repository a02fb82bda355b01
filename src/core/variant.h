#pragma once

// The tagged value that every node and key of the data tree holds. The type codes are the ones the JSON
// form of the tree names in its "_type" members, so they must not change.

#include <QString>
#include <QtGlobal>
#include <utility>

namespace Tarn {

enum VarType : quint16 {
    varEmpty = 0,
    varNull = 1,
    varSmallint = 2,
    varInteger = 3,
    varSingle = 4,
    varDouble = 5,
    varCurrency = 6,
    varDate = 7,
    varOleStr = 8,
    varDispatch = 9,
    varError = 10,
    varBoolean = 11,
    varVariant = 12,
    varUnknown = 13,
    varShortInt = 16,
    varByte = 17,
    varWord = 18,
    varLongWord = 19,
    varInt64 = 20,
    varUInt64 = 21,
    varRecord = 36,
    varStrArg = 72,
    varObject = 73,
    varUStrArg = 74,
    varString = 256, // a byte string; the program's own strings are varUString
    varAny = 257,
    varUString = 258,
    varTypeMask = 4095
};

class Variant
{
public:
    Variant() : fInt(0) {} // Empty
    Variant(const QString &value) : fType(varUString), fStr(value) {}
    Variant(QString &&value) : fType(varUString), fStr(std::move(value)) {}
    Variant(const char *utf8) : fType(varUString), fStr(QString::fromUtf8(utf8)) {}
    Variant(QLatin1String value) : fType(varUString), fStr(value) {}
    Variant(bool value) : fType(varBoolean), fInt(value) {}
    Variant(int value) : fType(varInteger), fInt(value) {}
    Variant(unsigned int value) : fType(varLongWord), fInt(value) {}
    Variant(long value) : fType(varInt64), fInt(value) {}
    Variant(long long value) : fType(varInt64), fInt(value) {}
    Variant(unsigned long value) : fType(varUInt64), fInt(qint64(value)) {}
    Variant(unsigned long long value) : fType(varUInt64), fInt(qint64(value)) {}
    Variant(double value) : fType(varDouble), fFloat(value) {}
    Variant(const Variant &other);
    Variant(Variant &&other) noexcept;
    Variant &operator=(const Variant &other);
    Variant &operator=(Variant &&other) noexcept;
    ~Variant();

    // A kind without a C++ type of its own.
    static Variant Null();

    VarType Type() const { return fType; }
    bool IsEmpty() const { return fType == varEmpty; }
    bool IsNull() const { return fType == varNull; }
    bool IsString() const { return fType == varUString; }
    bool IsInteger() const; // any of the integer kinds
    bool IsFloat() const;   // Single, Double, Currency, Date

    // The text form: a string itself, integers in decimal, "True"/"False", Empty and Null as "".
    QString ToString() const;
    // The string itself, without a copy; nullptr for any other kind.
    const QString *StringValue() const { return fType == varUString ? &fStr : nullptr; }
    // Integer kinds by value, floating kinds rounded, Boolean as 1/0, Empty as 0, a string holding a
    // decimal integer by that integer; anything else raises EError.
    qint64 ToInt64() const;
    // ToInt64 checked against the 32-bit range.
    qint32 ToInt() const;
    // The bits of ToInt64 read unsigned; an UInt64 or a string of a value above 2^63 - 1 as it is.
    quint64 ToUInt64() const;
    double ToDouble() const;
    // Boolean as it is, numbers as non-zero, the strings "True"/"False" in any case; else EError.
    bool ToBool() const;

    // Same kind and same value.
    bool operator==(const Variant &other) const;
    bool operator!=(const Variant &other) const { return !(*this == other); }

private:
    [[noreturn]] void FailConversion(const char *target) const;

    // The tree holds millions of values and keys: one member lives at a time, chosen by fType.
    VarType fType = varEmpty;
    union {
        qint64 fInt;   // integer kinds (an UInt64 by its bits), Boolean, Empty and Null (0)
        double fFloat; // floating kinds
        QString fStr;  // varUString
    };
};

// General format with up to 15 significant digits and "." as decimal point: fixed notation from 1E-5
// up to 15 integer digits, else "1.5E-7" / "1E20"; zero as "0".
QString FloatToStr(double value);

} // namespace Tarn
