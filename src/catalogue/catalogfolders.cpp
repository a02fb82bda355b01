#include "catalogue/catalogfolders.h"

#include "core/error.h"
#include "core/strutilsex.h"
#include "platform/folder.h"

namespace Tarn::Init {

QStringList SubFolders(const QString &folder)
{
    const auto opened = Platform::TFolder::Open(folder, true);
    const auto entries = opened ? opened->Entries() : std::nullopt;
    if (!entries)
        throw EError(QStringLiteral("The folder \"%1\" cannot be listed").arg(folder));
    QStringList names;
    for (const Platform::TFolderEntry &entry : *entries) {
        if (entry.Kind == Platform::TEntryKind::Folder) {
            names << entry.Name;
        } else if (entry.Kind == Platform::TEntryKind::Link) {
            const auto target = opened->ChildInfo(entry.Name, true);
            if (target && target->IsFolder)
                names << entry.Name;
        }
    }
    return names;
}

QString FixedNamePath(const QString &folder, const QString &name)
{
    const QString exact = folder + u'/' + name;
    if (Platform::NodeInfo(exact, false))
        return exact;
    const auto opened = Platform::TFolder::Open(folder, true);
    const auto entries = opened ? opened->Entries() : std::nullopt;
    if (entries) {
        const QString wanted = AnsiUpperCase(name);
        for (const Platform::TFolderEntry &entry : *entries)
            if (AnsiUpperCase(entry.Name) == wanted)
                return folder + u'/' + entry.Name;
    }
    return exact;
}

} // namespace Tarn::Init
