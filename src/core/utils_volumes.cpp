/*
 * Hands each question about a path unchanged to the platform layer and returns its answer as it
 * comes.
 */
#include "core/utils_volumes.h"

#include "platform/volume.h"

namespace Tarn::Utils {

int IO_GetDiskType(const QString &s)
{
    return Platform::DriveType(s);
}

QString IO_GetPartitionType(const QString &s)
{
    return Platform::FileSystemName(s);
}

bool IO_IsDirectoryCompressed(const QString &Path)
{
    return Platform::IsCompressed(Path);
}

} // namespace Tarn::Utils
