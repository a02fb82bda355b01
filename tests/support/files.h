#pragma once

// Reading, writing and copying the files of a test's installation. No test framework here: the
// benchmarks use them too, so a failure is a return value for the caller to check.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Tarn::Testing {

// The whole file; unreadable (empty unless given) when it cannot be read.
QByteArray ReadBytes(const QString &path, const QByteArray &unreadable = {});
// The file as UTF-8 text; empty when it cannot be read.
QString ReadText(const QString &path);
// Replaces the file by bytes, creating its folders first.
[[nodiscard]] bool WriteBytes(const QString &path, const QByteArray &bytes);
// The same for a program its owner may run.
[[nodiscard]] bool WriteExecutable(const QString &path, const QByteArray &bytes);
// Copies the folder from into to with every file and folder below it, hidden ones too, except the
// entries whose paths relative to from are in skipped.
[[nodiscard]] bool CopyTree(const QString &from, const QString &to, const QStringList &skipped = {});

} // namespace Tarn::Testing
