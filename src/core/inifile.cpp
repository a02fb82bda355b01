/*
 * Maps each INI operation to one private-profile call on FFileName and holds no contents between
 * calls. A write that reports false becomes an EIniFileException; the reads have no such check.
 */
#include "core/inifile.h"

#include "core/privateprofile.h"

namespace Tarn {

namespace {

// The value buffer of the private-profile read holds 2048 characters with its terminator.
constexpr qsizetype MaxValueLength = 2047;

} // namespace

TIniFile::TIniFile(const QString &FileName) : TCustomIniFile(FileName)
{
}

QString TIniFile::ReadString(const QString &Section, const QString &Ident, const QString &Default) const
{
    return PrivateProfile::GetString(FFileName, Section, Ident, Default, MaxValueLength);
}

void TIniFile::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    // Runs before the file is touched, so an entry refused here leaves the file as it was.
    CheckEntry(Section, Ident, Value);
    if (!PrivateProfile::WriteString(FFileName, Section, Ident, Value)) {
        RaiseWriteError();
    }
}

void TIniFile::ReadSection(const QString &Section, QStringList &Strings) const
{
    // Assigns the list, so names the caller had in it are gone; ReadSections does the same.
    Strings = PrivateProfile::GetKeyNames(FFileName, Section);
}

QStringList TIniFile::ReadSectionValues(const QString &Section) const
{
    // Uses the same length limit as ReadString, so both cut a long value at the same place.
    return PrivateProfile::GetKeyValues(FFileName, Section, MaxValueLength);
}

void TIniFile::ReadSections(QStringList &Strings) const
{
    Strings = PrivateProfile::GetSectionNames(FFileName);
}

void TIniFile::EraseSection(const QString &Section)
{
    if (!PrivateProfile::EraseSection(FFileName, Section)) {
        RaiseWriteError();
    }
}

void TIniFile::DeleteKey(const QString &Section, const QString &Ident)
{
    // nullopt in place of a value removes the key, whereas an empty string would be a value to
    // store.
    if (!PrivateProfile::WriteString(FFileName, Section, Ident, std::nullopt)) {
        RaiseWriteError();
    }
}

void TIniFile::RaiseWriteError() const
{
    throw EIniFileException(QStringLiteral("Unable to write to %1").arg(FFileName));
}

} // namespace Tarn
