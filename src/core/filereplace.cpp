/*
 * Picks the path and the permission bits for a whole-file rewrite, then hands both to
 * ReplaceByTempCopy and returns its answer unchanged.
 */
#include "core/filereplace.h"

#include "core/tempcopy.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace Tarn {

QString ReplaceFileContents(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return ReplaceByTempCopy(QFile::encodeName(info.absoluteFilePath()), bytes, std::nullopt, true);
    }
    if (!info.isWritable()) {
        return QStringLiteral("Existing file %1 is not writable").arg(path);
    }
    // A link stays a link: the file it leads to is replaced.
    const QByteArray target = QFile::encodeName(info.canonicalFilePath());
    // The mask 07777 drops the file type and keeps the permission, set-ID and sticky bits: mode
    // 0100644 is passed on as 0644.
    struct stat existing = {};
    const bool known = ::stat(target.constData(), &existing) == 0;
    return ReplaceByTempCopy(target, bytes,
                             known ? std::optional<mode_t>(existing.st_mode & 07777) : std::nullopt, true);
}

} // namespace Tarn
