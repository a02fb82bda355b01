#pragma once

// Single files: writability, size, the program's version and sizes for people.

#include <QString>
#include <span>

namespace Tarn::Utils {

// True when the existing file can be opened for reading and writing; false when the open fails.
bool File_IsWritable(const QString &FileName);
// The size in bytes; -1 when the file does not exist or cannot be opened for reading.
qint64 File_GetSize(const QString &FileName);
// "major.minor.release.build" of the program when FileName is the running program's executable; ""
// for any other file, which carries no version the program could read.
QString File_GetVersion(const QString &FileName);
// Bytes in the largest unit of Description (smallest first) that keeps the value at 1024 or more:
// "1.5 KB", at most two decimals with the locale's decimal separator.
QString File_ConvertBytes(qint64 Bytes, std::span<const QString> Description);

} // namespace Tarn::Utils
