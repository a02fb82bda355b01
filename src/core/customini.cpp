/*
 * Builds the typed INI reads and writes on the virtual text methods, so a store has to supply only
 * text access. Numbers and flags are fetched as strings with an empty default, parsed, and
 * replaced by the caller's default when parsing fails. CheckEntry is the guard for writing: it
 * throws on the first rule an entry breaks and changes nothing itself.
 */
#include "core/customini.h"

#include "core/error.h"
#include "core/strutilsex.h"
#include "core/valuesyntax.h"

#include <optional>
#include <utility>

namespace Tarn {

namespace {

// The number text of the typed reads: decimal with an optional sign, or hexadecimal after "0x".
template <typename Int> std::optional<Int> ParseIniNumber(const QString &text)
{
    if (text.size() > 2 && text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QStringView digits = QStringView(text).mid(2);
        // A sign is accepted only in decimal text, so "0x-5" is refused here before the digits are
        // parsed.
        if (digits.startsWith(u'-') || digits.startsWith(u'+')) {
            return std::nullopt;
        }
        return ParseInteger<Int>(digits, 16);
    }
    return ParseInteger<Int>(text);
}

bool HasLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

} // namespace

TCustomIniFile::TCustomIniFile(QString FileName) : FFileName(std::move(FileName))
{
}

TCustomIniFile::~TCustomIniFile() = default;

qint32 TCustomIniFile::ReadInteger(const QString &Section, const QString &Ident, qint32 Default) const
{
    return ParseIniNumber<qint32>(ReadString(Section, Ident, QString())).value_or(Default);
}

qint64 TCustomIniFile::ReadInt64(const QString &Section, const QString &Ident, qint64 Default) const
{
    return ParseIniNumber<qint64>(ReadString(Section, Ident, QString())).value_or(Default);
}

void TCustomIniFile::WriteInt64(const QString &Section, const QString &Ident, qint64 Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

bool TCustomIniFile::ReadBool(const QString &Section, const QString &Ident, bool Default) const
{
    // The default travels through the number parse as 1 or 0, so unreadable text gives back
    // exactly what the caller passed.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const QString &Section, const QString &Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TCustomIniFile::ValueExists(const QString &Section, const QString &Ident) const
{
    QStringList keys;
    ReadSection(Section, keys);
    // Both names are upper-cased before the comparison, so letter case does not matter.
    const QString wanted = AnsiUpperCase(Ident);
    for (const QString &key : keys) {
        if (AnsiUpperCase(key) == wanted) {
            return true;
        }
    }
    return false;
}

void TCustomIniFile::CheckEntry(const QString &Section, const QString &Ident, const QString &Value,
                                THeaderLine header) const
{
    if (HasLineBreak(Section)) {
        throw EError(QStringLiteral("Cannot write to %1: the section name \"%2\" contains a line break")
                         .arg(FFileName, Section));
    }
    if (HasLineBreak(Ident) || Ident.contains(u'=')) {
        throw EError(QStringLiteral("Cannot write to %1: the key \"%2\" contains \"=\" or a line break")
                         .arg(FFileName, Ident));
    }
    // With OpensAndCloses the value matters too: key "[a" and value "b]" would be written as
    // "[a=b]", which reads as a header. With Opens the leading bracket alone is enough. Trimming
    // keeps blanks around the text from hiding either bracket.
    if (Trim(Ident).startsWith(u'[') && (header == THeaderLine::Opens || Trim(Value).endsWith(u']'))) {
        throw EError(QStringLiteral("Cannot write to %1: the line of the key \"%2\" would read as a section")
                         .arg(FFileName, Ident));
    }
    if (HasLineBreak(Value)) {
        throw EError(QStringLiteral("Cannot write to %1: the value of the key \"%2\" contains a line break")
                         .arg(FFileName, Ident));
    }
}

} // namespace Tarn
