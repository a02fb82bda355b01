/*
 * Keeps the installation's bin folder at the front of a PATH value by filtering it out of the list
 * and then adding it before the rest, and strips references to PATH itself.
 */
#include "catalogue/envpath.h"

#include "catalogue/pathlist.h"
#include "core/globals.h"
#include "core/strutilsex.h"

namespace Tarn::Env {
namespace {

bool IsRootBin(QString element)
{
    // Cuts trailing slashes before comparing, but leaves "/" alone.
    while (element.size() > 1 && element.endsWith(u'/'))
        element.chop(1);
    return element == root_dir + QStringLiteral("/bin") ||
           element.compare(QLatin1String("{root_dir}/bin"), Qt::CaseInsensitive) == 0;
}

} // namespace

QStringList PathList_WithoutRootBin(const QString &list)
{
    QStringList elements = PathList_Split(list);
    elements.removeIf(IsRootBin);
    return elements;
}

QString PathList_RootBinFirst(const QStringList &elements)
{
    return PathList_Join(QStringList{root_dir + QStringLiteral("/bin")} + elements);
}

QString PathList_WithoutSelfReference(const QString &list)
{
    using namespace StrUtilsEx;
    // Normalizing afterwards removes the empty element that a deleted reference leaves between two
    // separators.
    return PathList_Normalize(
        Replace(list, QStringLiteral("%PATH%"), QString(), rfReplaceAll | rfIgnoreCase));
}

} // namespace Tarn::Env
