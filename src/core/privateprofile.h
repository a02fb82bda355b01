#pragma once

// Private-profile INI files: every call reads the file, and every change rewrites it at once, keeping
// all other lines as they were. Section and key names are matched ignoring case, names and values are
// trimmed, and a value in matching single or double quotes loses its quotes. Files are written UTF-8
// with CR LF line ends.

#include <QString>
#include <QStringList>
#include <optional>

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
// Removes Section with all its lines; a missing section changes nothing. False when the file cannot be read
// or written.
bool EraseSection(const QString &file, const QString &section);

} // namespace Tarn::PrivateProfile
