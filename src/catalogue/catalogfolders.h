#pragma once

// The folders of the installation as the catalogues read them. Listings are sorted (ordinal after
// upper-casing), so ids, categories and menu tags come out the same on every machine; the fixed names
// inside them (corvane_data, menu.ini, lang) are found ignoring case, as on the systems the
// installations are also copied from.

#include <QString>
#include <QStringList>
#include <optional>

namespace Tarn::Catalogue {

// The names of the sub-folders of folder, links to folders included, in sorted order. Raises EError when
// the folder cannot be listed.
QStringList SubFolders(const QString &folder);

// The names of the folder's entries in listing order; nothing when it cannot be listed. A listing is
// remembered with the folder's status and given again while that status stays the same, so the
// folders looked into at every start cost one status query each.
std::optional<QStringList> EntryNames(const QString &folder);

// folder + "/" + the entry that is called name: the exact name when it exists, else the first entry of
// the sorted listing whose name matches ignoring case, else name itself (so the caller's own existence
// test reports the expected path).
QString FixedNamePath(const QString &folder, const QString &name);

// The entries of one folder listed once, for several fixed-name lookups in it: Path gives what
// FixedNamePath would while nothing is added to the folder or renamed in it, and Has whether the
// folder holds the name in any spelling (never, when it cannot be listed).
class TFixedNames
{
public:
    explicit TFixedNames(const QString &folder);
    QString Path(const QString &name) const;
    bool Has(const QString &name) const;
    // False when the folder is missing or cannot be listed; Path then gives the exact name.
    bool Listed() const { return listed_; }
    // The listing of the sub-folder that Path(name) names; nothing, without asking the system, when
    // this listing holds no entry of that name.
    std::optional<TFixedNames> Folder(const QString &name) const;

private:
    QString folder_;
    QStringList names_;
    bool listed_ = false;
};

// The listing of the folder that FixedNamePath(folder, name) names. folder itself is listed only when
// the exact name is no folder that can be listed.
TFixedNames FixedNameFolder(const QString &folder, const QString &name);

} // namespace Tarn::Catalogue
