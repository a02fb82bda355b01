#pragma once

// The INI class of system/modules.dat: no contents of its own, every call goes to the file through
// the private-profile functions.

#include "core/customini.h"
#include "core/error.h"

namespace Tarn {

// Raised when a private-profile write fails: "Unable to write to <file>".
class EIniFileException : public EError
{
public:
    using EError::EError;
};

class TIniFile : public TCustomIniFile
{
public:
    explicit TIniFile(const QString &FileName);

    // At most 2047 characters of the value; Default when the file, section or key is missing.
    QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const override;
    // Raises EIniFileException when the file cannot be written, EError for an entry that would read
    // back differently.
    void WriteString(const QString &Section, const QString &Ident, const QString &Value) override;
    void ReadSection(const QString &Section, QStringList &Strings) const override;
    // What ReadString gives for each key name of ReadSection, in the same order.
    QStringList ReadSectionValues(const QString &Section) const;
    void ReadSections(QStringList &Strings) const override;
    void EraseSection(const QString &Section) override;
    void DeleteKey(const QString &Section, const QString &Ident) override;
    // Every change is written at once; there is nothing left to write.
    void UpdateFile() override {}

private:
    [[noreturn]] void RaiseWriteError() const;
};

} // namespace Tarn
