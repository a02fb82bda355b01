#pragma once

// Whole-file rewrites that never leave a half-written file: the bytes go to a temporary copy beside the
// target (core/tempcopy.h), which then replaces it in one rename. The target keeps its permissions; a
// target that this user may not write is refused, not replaced.

#include <QByteArray>
#include <QString>

namespace Tarn {

// Returns "" or the reason the file could not be written; on failure the old file is unchanged.
QString ReplaceFileContents(const QString &path, const QByteArray &bytes);

} // namespace Tarn
