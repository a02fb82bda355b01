/*
 * Looks up folder entries by name, tolerating another letter case. Listings come from the system
 * in EntryNames, which keeps them in one cache for the whole process under the folder's path and
 * status. FixedNamePath and TFixedNames both draw on that cache and share the same rule: the exact
 * spelling wins, then the first match ignoring case, then the name as given. SubFolders goes past
 * the cache, because it needs the kind of each entry and the cache holds names only.
 */
#include "catalogue/catalogfolders.h"

#include "core/error.h"
#include "core/stampcache.h"
#include "core/strutilsex.h"
#include "platform/filestamp.h"
#include "platform/folder.h"

#include <QFile>

namespace Tarn::Catalogue {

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
            // A link is judged by what it leads to; one whose target cannot be queried is left out
            // without an error.
            const auto target = opened->ChildInfo(entry.Name, true);
            if (target && target->IsFolder)
                names << entry.Name;
        }
    }
    return names;
}

namespace {

// The entry of names (in listing order) that is called name ignoring case; "" when none is.
QString SpellingIn(const QStringList &names, const QString &name)
{
    // Upper-casing keeps the length: an entry of another length is no match, and needs no copy.
    QString wanted;
    for (const QString &entry : names) {
        if (entry.size() != name.size())
            continue;
        if (wanted.isEmpty())
            wanted = AnsiUpperCase(name);
        if (AnsiUpperCase(entry) == wanted)
            return entry;
    }
    return {};
}

TStampCache<QStringList> &Listings()
{
    static TStampCache<QStringList> listings;
    return listings;
}

std::optional<QStringList> ListedNames(const QString &folder)
{
    const auto opened = Platform::TFolder::Open(folder, true);
    const auto entries = opened ? opened->Entries() : std::nullopt;
    if (!entries)
        return std::nullopt;
    QStringList names;
    names.reserve(entries->size());
    for (const Platform::TFolderEntry &entry : *entries)
        names << entry.Name;
    return names;
}

} // namespace

std::optional<QStringList> EntryNames(const QString &folder)
{
    // Taken before the status and the listing, so the time handed to Remember is never later than
    // either of them.
    const std::int64_t now = Platform::StampClock();
    const std::optional<Platform::TFileStamp> stamp = Platform::StampOf(QFile::encodeName(folder));
    TStampCache<QStringList> &listings = Listings();
    if (stamp && stamp->IsFolder())
        if (std::optional<QStringList> known = listings.Find(folder, *stamp))
            return known;
    std::optional<QStringList> names = ListedNames(folder);
    // The status is older than the names. If the folder changes between the two calls, the newer
    // names are stored under the old status, and the next query no longer matches it and lists
    // again. A failed listing drops what was remembered before.
    if (names && stamp && stamp->IsFolder())
        listings.Remember(folder, *stamp, now, *names);
    else
        listings.Forget(folder);
    return names;
}

QString FixedNamePath(const QString &folder, const QString &name)
{
    const QString exact = folder + u'/' + name;
    if (Platform::NodeInfo(exact, false))
        return exact;
    const QString spelling = SpellingIn(EntryNames(folder).value_or(QStringList()), name);
    return spelling.isEmpty() ? exact : folder + u'/' + spelling;
}

TFixedNames FixedNameFolder(const QString &folder, const QString &name)
{
    TFixedNames exact(folder + u'/' + name);
    // Listing the exact path is both the test and the result, so the usual case needs no look at
    // the parent folder. If the exact path is a file, FixedNamePath finds it again and the result
    // is an unlisted object.
    return exact.Listed() ? exact : TFixedNames(FixedNamePath(folder, name));
}

TFixedNames::TFixedNames(const QString &folder) : folder_(folder)
{
    std::optional<QStringList> names = EntryNames(folder);
    listed_ = names.has_value();
    if (names)
        names_ = std::move(*names);
}

std::optional<TFixedNames> TFixedNames::Folder(const QString &name) const
{
    // Only a listing that succeeded can prove a name absent. Without one the exact path is still
    // tried, and the caller sees the outcome in Listed.
    if (listed_ && !Has(name))
        return std::nullopt;
    return TFixedNames(Path(name));
}

QString TFixedNames::Path(const QString &name) const
{
    // With both "Lang" and "lang" in the folder, asking for "lang" gives "lang", even when "Lang"
    // comes first in the listing.
    const QString spelling = names_.contains(name) ? name : SpellingIn(names_, name);
    return folder_ + u'/' + (spelling.isEmpty() ? name : spelling);
}

bool TFixedNames::Has(const QString &name) const
{
    return names_.contains(name) || !SpellingIn(names_, name).isEmpty();
}

} // namespace Tarn::Catalogue
