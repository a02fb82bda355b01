#pragma once

// PATH lists: folders separated by ":". An empty element would mean the current folder, which no
// list the program builds may contain, so splitting drops empty elements.

#include <QString>
#include <QStringList>

namespace Tarn::Env {

inline constexpr QChar PathListSeparator = u':';

// The non-empty elements of a PATH list, in order.
QStringList PathList_Split(const QString &list);
QString PathList_Join(const QStringList &folders);
// The list with its empty elements removed.
QString PathList_Normalize(const QString &list);

} // namespace Tarn::Env
