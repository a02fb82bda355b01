#include "core/utils_text.h"

#include "core/error.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

namespace Tarn::Utils {
namespace {

constexpr qsizetype MaxCompiledPatterns = 64;

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return -1;
}

bool IsDecimalDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// One IPv6 group: hexadecimal digits only, of any count, with a value up to FFFF.
bool IsHexGroup(QStringView group)
{
    qsizetype first = 0;
    while (first < group.size() - 1 && group[first] == QLatin1Char('0')) {
        ++first;
    }
    if (group.size() - first > 4) {
        return false;
    }
    for (const QChar c : group) {
        if (HexDigit(c) < 0) {
            return false;
        }
    }
    return true;
}

// PCRE folds case by Unicode rules, so [a-z] without regard to case lets the Kelvin sign through as
// "k" and the long s as "s". They are the only characters outside ASCII whose case folds onto an
// ASCII letter; standing in for them with a character without case leaves ASCII-only folding.
QString WithoutFoldsOntoAscii(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        if (c == QChar(0x212A) || c == QChar(0x017F)) {
            c = QChar(0xFFFD);
        }
    }
    return result;
}

} // namespace

quint32 Color_RGBToTColor(const QString &Color)
{
    constexpr quint32 kWhite = 0xFFFFFF;
    QString hex = Color;
    hex.remove(QLatin1Char('#'));
    if (hex.size() != 6) {
        return kWhite;
    }
    quint32 channels[3] = {};
    for (int i = 0; i < 3; ++i) {
        const int high = HexDigit(hex[2 * i]);
        const int low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return kWhite;
        }
        channels[i] = static_cast<quint32>(high * 16 + low);
    }
    return channels[0] + channels[1] * 256 + channels[2] * 65536;
}

QString SeparateLeft(const QString &Value, const QString &Delimiter)
{
    const qsizetype at = Delimiter.isEmpty() ? -1 : Value.indexOf(Delimiter);
    return at < 0 ? Value : Value.left(at);
}

QString SeparateRight(const QString &Value, const QString &Delimiter)
{
    const qsizetype at = Delimiter.isEmpty() ? -1 : Value.indexOf(Delimiter);
    return at < 0 ? Value : Value.mid(at + Delimiter.size());
}

QString Fetch(QString &AInput, const QString &ADelimiter)
{
    const qsizetype at = ADelimiter.isEmpty() ? -1 : AInput.indexOf(ADelimiter);
    if (at < 0) {
        return std::exchange(AInput, QString());
    }
    const QString head = AInput.left(at);
    AInput.remove(0, at + ADelimiter.size());
    return head;
}

QString Filter(const QString &s, const std::function<bool(char32_t)> &Predicate)
{
    QString result;
    for (const char32_t c : s.toUcs4()) {
        if (Predicate(c)) {
            result += QString::fromUcs4(&c, 1);
        }
    }
    return result;
}

bool IsLetter(char32_t C)
{
    return QChar::isLetter(C);
}

bool IsNotLetter(char32_t C)
{
    return !QChar::isLetter(C);
}

qsizetype IndexStr(const QString &Str, const QStringList &Strings)
{
    return Strings.indexOf(Str);
}

bool IsValidByPattern(const QString &Path, const QString &pattern)
{
    // The callers check thousands of names against a handful of constant patterns: compiling a
    // pattern once per thread, not once per name, was most of a large installation's start-up.
    thread_local QHash<QString, TValidPattern> compiled;
    auto found = compiled.constFind(pattern);
    if (found == compiled.cend()) {
        if (compiled.size() >= MaxCompiledPatterns) {
            compiled.clear();
        }
        found = compiled.insert(pattern, TValidPattern(pattern));
    }
    return found->Matches(Path);
}

TValidPattern::TValidPattern(const QString &pattern)
    // Anchored at both ends of the whole text: "$" alone would also match before a final line feed,
    // and folder names on Linux may end in one.
    : fExpression(QRegularExpression::anchoredPattern(pattern), QRegularExpression::CaseInsensitiveOption)
{
    if (!fExpression.isValid()) {
        throw EError(QStringLiteral("Invalid regular expression \"%1\": %2 at offset %3")
                         .arg(pattern, fExpression.errorString())
                         .arg(fExpression.patternErrorOffset()));
    }
}

bool TValidPattern::Matches(const QString &text) const
{
    return fExpression.match(WithoutFoldsOntoAscii(text)).hasMatch();
}

bool IsIP(const QString &Value)
{
    // The parts are read in place: a split made a list and four texts at every call.
    int parts = 0;
    for (const QStringView part : QStringView(Value).tokenize(u'.')) {
        if (++parts > 4 || part.isEmpty() || !std::all_of(part.begin(), part.end(), IsDecimalDigit)) {
            return false;
        }
        qsizetype first = 0;
        while (first < part.size() - 1 && part[first] == QLatin1Char('0')) {
            ++first;
        }
        if (part.size() - first > 3 || part.sliced(first).toInt() > 255) {
            return false;
        }
    }
    return parts == 4;
}

bool IsIP6(const QString &Value)
{
    if (Value == QLatin1String("::")) {
        return true;
    }
    QString rest = Value;
    int segments = 0;
    int gaps = 0;
    while (!rest.isEmpty()) {
        QString segment = Fetch(rest, QStringLiteral(":"));
        ++segments;
        if (rest.isEmpty()) {
            segment = SeparateLeft(segment, QStringLiteral("%"));
        }
        if (segment.isEmpty()) {
            // An empty first segment is the front half of a leading "::", not a gap of its own.
            if (segments > 1 && ++gaps > 1) {
                return false;
            }
        } else if (!IsHexGroup(segment)) {
            return false;
        }
        if (segments > 8) {
            return false;
        }
    }
    return segments == 8 || (segments > 0 && segments < 8 && gaps > 0);
}

} // namespace Tarn::Utils
