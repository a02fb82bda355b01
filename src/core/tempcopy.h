#pragma once

// The temporary copies that the safe writers make beside a file they replace. Each is named ".corvane-",
// a tag of this installation (from root_dir), ".", the file's name, "." and six random characters, so
// that start-up can take away what a killed run left and never touches another program's or another
// installation's files.

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace Tarn {

// The name template of a copy of target (an encoded path); it ends in "XXXXXX".
QByteArray TempCopyTemplate(const QByteArray &target);

// Creates the file that pathTemplate names once its "XXXXXX" is filled in, exclusively, with mode less
// the umask; its descriptor, or -1 with errno set.
int CreateTempCopy(char *pathTemplate, mode_t mode);

// Writes bytes to a new copy beside target and renames it over target; the copy is gone again after
// every failure. The file gets mode, or without one the mode a new file gets (0666 less the umask).
// Returns "" or the system's reason.
QString ReplaceByTempCopy(const QByteArray &target, const QByteArray &bytes, std::optional<mode_t> mode,
                          bool flush);

// Removes this installation's temporary copies from folder, not from the folders below it.
void RemoveStaleTempCopies(const QString &folder);

} // namespace Tarn
