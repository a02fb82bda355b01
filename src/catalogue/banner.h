#pragma once

// The do-not-edit banner in front of every generated file and of the program's hosts block.

#include <QString>

namespace Tarn::Env {

// Prefixes str with the 28 banner lines, each begun by comment and ended by lineEnd; an empty comment
// returns str unchanged. warningType ("module", "addon", "program", "hosts", other) picks the note;
// hosts makes the banner speak of a "text" instead of a "file".
QString Add_Warning(const QString &str, const QString &comment, const QString &warningType, bool hosts,
                    const QString &lineEnd = QStringLiteral("\r\n"));

} // namespace Tarn::Env
