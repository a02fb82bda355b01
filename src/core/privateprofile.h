#pragma once

// Private-profile INI files: every call reads the file, and every change rewrites it at once, keeping
// all other lines as they were. Section and key names are matched ignoring case, names and values are
// trimmed, and a value in matching single or double quotes loses its quotes. Files are written UTF-8
// with CR LF line ends.

#include "core/customini.h"
#include "core/error.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace Tarn::PrivateProfile {

// The value of Key in Section, at most maxLength characters; Default when the file, the section or
// the key is missing.
QString GetString(const QString &file, const QString &section, const QString &key, const QString &Default,
                  qsizetype maxLength);
// The key names of Section / the section names, in file order; empty when the file is missing.
QStringList GetKeyNames(const QString &file, const QString &section);
QStringList GetSectionNames(const QString &file);

// For each key line of Section in file order, the value that GetString gives for its name; one read
// of the file instead of one per key.
QStringList GetKeyValues(const QString &file, const QString &section, qsizetype maxLength);

// Sets Key in Section to `value`, or removes the key when there is no value; creates the file and the
// section when needed. False when the file cannot be read or written.
bool WriteString(const QString &file, const QString &section, const QString &key,
                 const std::optional<QString> &value);
// WriteString for several keys of Section with one rewrite of the file.
bool WriteStrings(const QString &file, const QString &section,
                  const QList<std::pair<QString, QString>> &values);
// Removes Section with all its lines; a missing section changes nothing. False when the file cannot be read
// or written.
bool EraseSection(const QString &file, const QString &section);

} // namespace Tarn::PrivateProfile

namespace Tarn {

// The INI class of system/modules.dat: no contents of its own, every call goes to the file through
// the private-profile functions.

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
