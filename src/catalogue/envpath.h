#pragma once

// PATH values of addons and profiles: the installation's bin folder goes first, exactly once, and the
// console line that prepends a PATH part must not carry the reference to the PATH it prepends to.

#include <QString>
#include <QStringList>

namespace Tarn::Env {

// The elements of a PATH list without empty ones and without the installation's bin folder, written
// as a path or as {root_dir}/bin.
QStringList PathList_WithoutRootBin(const QString &list);
// The installation's bin folder followed by the elements.
QString PathList_RootBinFirst(const QStringList &elements);
// The list with every %PATH% reference (any letter case) and every empty element removed.
QString PathList_WithoutSelfReference(const QString &list);

} // namespace Tarn::Env
