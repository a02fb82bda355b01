/*
 * Splits and joins PATH lists, and normalizes them by doing both.
 */
#include "catalogue/pathlist.h"

namespace Tarn::Env {

QStringList PathList_Split(const QString &list)
{
    return list.split(PathListSeparator, Qt::SkipEmptyParts);
}

QString PathList_Join(const QStringList &folders)
{
    return folders.join(PathListSeparator);
}

QString PathList_Normalize(const QString &list)
{
    // For example, ":/bin::/usr:" splits into two folders and becomes "/bin:/usr".
    return PathList_Join(PathList_Split(list));
}

} // namespace Tarn::Env
