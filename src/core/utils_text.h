#pragma once

// Small text tests and cuts: colours, addresses, patterns, delimiters, character filters.

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <functional>

namespace Tarn::Utils {

// "#RRGGBB" (every "#" dropped, either letter case) as red + green * 256 + blue * 65536; white
// (16777215) for anything else.
quint32 Color_RGBToTColor(const QString &Color);

// The text before / after the first Delimiter (case-sensitive); all of Value when it does not occur.
QString SeparateLeft(const QString &Value, const QString &Delimiter);
QString SeparateRight(const QString &Value, const QString &Delimiter);
// Returns the text before the first ADelimiter and removes it and the delimiter from AInput; without
// one, returns all of AInput and empties it.
QString Fetch(QString &AInput, const QString &ADelimiter);

// The characters (code points) of s for which Predicate holds, in order.
QString Filter(const QString &s, const std::function<bool(char32_t)> &Predicate);
bool IsLetter(char32_t C);
bool IsNotLetter(char32_t C);

// Position of the first entry equal to Str (case-sensitive), from 0; -1 when none.
qsizetype IndexStr(const QString &Str, const QStringList &Strings);

// True when the PCRE pattern matches the whole of Path, letter case folded for ASCII letters only
// ("$" does not let a final line feed through, the Kelvin sign is no "k"). An invalid pattern raises
// EError.
bool IsValidByPattern(const QString &Path, const QString &pattern);
// The same test with the pattern compiled once, for many texts.
class TValidPattern
{
public:
    explicit TValidPattern(const QString &pattern);
    bool Matches(const QString &text) const;

private:
    QRegularExpression fExpression;
};

// Dotted IPv4: four decimal parts of 0 to 255, leading zeros allowed.
bool IsIP(const QString &Value);
// IPv6 of up to eight hexadecimal groups with at most one "::" gap, an optional zone ("%eth0") at the
// end; no dotted IPv4 tail.
bool IsIP6(const QString &Value);

} // namespace Tarn::Utils
