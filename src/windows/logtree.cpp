/*
 * Turns a folder on disk into a tree of plain nodes in one recursive walk. ScanLogFiles opens the
 * root and starts ScanDirectoryWithCache, which lists, sorts and descends; a folder called domains
 * goes to ScanDomainsFolder instead, which enters no subfolder and builds its levels from the file
 * names. The settings of a walk travel by reference in TScan, while the relative path grows with
 * each level, so a leaf keeps its real path whatever text it shows.
 */
#include "windows/logtree.h"

#include "core/assocarrays.h"
#include "core/sort.h"
#include "platform/folder.h"

#include <algorithm>

namespace Tarn::LogViewer {

namespace {

struct TScan
{
    // Held by reference, so the map given to ScanLogFiles must outlive the walk.
    const TDomainCategories &Categories;
    bool GroupByTLD;
    QString NoTLDTitle;
};

struct TEntry
{
    QString Name;
    bool IsFolder;
};

bool IsLogName(const QString &name)
{
    // ERROR.LOG counts as a log, error.log.1 does not, since only the end of the name is compared.
    return name.endsWith(QLatin1String(".log"), Qt::CaseInsensitive);
}

bool IsDomainsFolder(const QString &name)
{
    return name.compare(QLatin1String("domains"), Qt::CaseInsensitive) == 0;
}

QString Joined(const QString &relative, const QString &name)
{
    // An empty relative stands for the root, whose entries must get no leading "/".
    return relative.isEmpty() ? name : relative + u'/' + name;
}

// Logs (also through a link to a file) and real folders; a link to a folder is never entered.
QList<TEntry> Entries(const Platform::TFolder &dir)
{
    QList<TEntry> entries;
    // A folder that cannot be listed counts as empty, so the walk goes on and the folder gets no
    // node.
    for (const Platform::TFolderEntry &entry : dir.Entries().value_or(QList<Platform::TFolderEntry>())) {
        switch (entry.Kind) {
        case Platform::TEntryKind::Folder:
            entries.append({entry.Name, true});
            break;
        case Platform::TEntryKind::File:
            if (IsLogName(entry.Name)) {
                entries.append({entry.Name, false});
            }
            break;
        case Platform::TEntryKind::Link:
            if (IsLogName(entry.Name)) {
                // The link is resolved only to learn what it points to; one whose target gives no
                // information is left out like one to a folder.
                const std::optional<Platform::TNodeInfo> target = dir.ChildInfo(entry.Name, true);
                if (target && !target->IsFolder) {
                    entries.append({entry.Name, false});
                }
            }
            break;
        }
    }
    return entries;
}

TLogNode Leaf(const QString &text, const QString &path)
{
    return TLogNode{text, path, {}};
}

TLogNode Folder(const QString &text)
{
    return TLogNode{text, QString(), {}};
}

void SortNatural(QStringList &list)
{
    // Stable, so names that compare equal in natural order stay in the order they came in.
    std::stable_sort(list.begin(), list.end(),
                     [](const QString &a, const QString &b) { return NaturalLess(a, b); });
}

// The per-domain logs, named domain "_" rest: one node per domain holding its logs in listing order,
// under its group when grouping. Names are told apart exactly, as the file system does. A log whose
// name has no domain part is shown as it is, after the domains.
QList<TLogNode> ScanDomainsFolder(const Platform::TFolder &dir, const QString &relative, const TScan &scan)
{
    QStringList loose;
    QStringList domains;
    QHash<QString, QStringList> logsOf;
    for (const TEntry &entry : Entries(dir)) {
        if (entry.IsFolder) {
            continue;
        }
        const QString domain = GetDomainName(entry.Name);
        // Both ways of having no domain end here: error.log comes back whole and _error.log gives
        // an empty domain, while site.test_error.log goes on as site.test.
        if (domain.isEmpty() || domain == entry.Name) {
            loose.append(entry.Name);
            continue;
        }
        QStringList &logs = logsOf[domain];
        // An empty list was created by the lookup just above, so a domain is added once however
        // many logs it has.
        if (logs.isEmpty()) {
            domains.append(domain);
        }
        logs.append(entry.Name);
    }
    SortNatural(domains);

    QList<TLogNode> nodes;
    QHash<QString, qsizetype> groupIndex;
    if (scan.GroupByTLD) {
        // The group for domains without category and dot comes first, under the empty key that
        // GetTLDorCategory returns for them.
        nodes.append(Folder(scan.NoTLDTitle));
        groupIndex.insert(QString(), 0);
        QStringList groups;
        for (const QString &domain : std::as_const(domains)) {
            const QString group = GetTLDorCategory(domain, scan.Categories);
            if (!group.isEmpty() && !groupIndex.contains(group)) {
                // The -1 only marks the group as seen. Its index is known after sorting: with the
                // groups test and com, com becomes 1 and test 2, as 0 is taken.
                groupIndex.insert(group, -1);
                groups.append(group);
            }
        }
        SortNatural(groups);
        for (const QString &group : std::as_const(groups)) {
            groupIndex.insert(group, nodes.size());
            nodes.append(Folder(group));
        }
    }
    for (const QString &domain : std::as_const(domains)) {
        TLogNode node = Folder(domain);
        for (const QString &name : logsOf.value(domain)) {
            node.Children.append(Leaf(GetFileNameWithoutDomain(name, domain), Joined(relative, name)));
        }
        if (scan.GroupByTLD) {
            // The same lookup produced the groups above, so the key is present. The stored indexes
            // hold only while no node is inserted or removed in front of them.
            nodes[groupIndex.value(GetTLDorCategory(domain, scan.Categories))].Children.append(
                std::move(node));
        } else {
            nodes.append(std::move(node));
        }
    }
    // Removed only after the domains are placed, because every later group moves down by one here.
    // The other groups were each made from a domain and so cannot be empty.
    if (scan.GroupByTLD && nodes.front().Children.isEmpty()) {
        nodes.removeFirst();
    }
    for (const QString &name : std::as_const(loose)) {
        nodes.append(Leaf(name, Joined(relative, name)));
    }
    return nodes;
}

QList<TLogNode> ScanDirectoryWithCache(const Platform::TFolder &dir, const QString &relative,
                                       const TScan &scan)
{
    QList<TEntry> entries = Entries(dir);
    // Folders and logs are sorted together by name; neither kind comes first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TEntry &a, const TEntry &b) { return NaturalLess(a.Name, b.Name); });
    QList<TLogNode> nodes;
    for (const TEntry &entry : std::as_const(entries)) {
        const QString path = Joined(relative, entry.Name);
        if (!entry.IsFolder) {
            nodes.append(Leaf(entry.Name, path));
            continue;
        }
        // A folder that does not open, for instance because it was deleted after the listing, is
        // skipped without ending the walk.
        const std::optional<Platform::TFolder> child = dir.OpenChild(entry.Name, false);
        if (!child) {
            continue;
        }
        TLogNode node = Folder(entry.Name);
        node.Children = IsDomainsFolder(entry.Name) ? ScanDomainsFolder(*child, path, scan)
                                                    : ScanDirectoryWithCache(*child, path, scan);
        // Tested after the children are built, so emptiness passes upwards: a folder that holds
        // only empty folders is left out too.
        if (!node.Children.isEmpty()) {
            nodes.append(std::move(node));
        }
    }
    return nodes;
}

} // namespace

QString GetDomainName(const QString &FileName)
{
    const qsizetype underscore = FileName.indexOf(u'_');
    return underscore < 0 ? FileName : FileName.left(underscore);
}

QString GetTLDorCategory(const QString &DomainName, const TDomainCategories &DomainCache)
{
    const QString category = DomainCache.value(DomainName);
    if (!category.isEmpty()) {
        return category;
    }
    // site.test gives test. A name that ends in a dot gives an empty text and so joins the group
    // of names without one.
    const qsizetype dot = DomainName.lastIndexOf(u'.');
    return dot < 0 ? QString() : DomainName.mid(dot + 1);
}

QString GetFileNameWithoutDomain(const QString &FileName, const QString &DomainName)
{
    // FileName must begin with DomainName and "_". For site.test_error.log, 9 + 1 = 10 characters
    // are cut, which leaves error.log.
    return FileName.mid(DomainName.size() + 1);
}

QString CapitalizeFirst(const QString &S)
{
    // Anything outside a to z, accented letters included, is returned unchanged.
    if (S.isEmpty() || S[0] < u'a' || S[0] > u'z') {
        return S;
    }
    return QChar(S[0].unicode() - u'a' + u'A') + S.mid(1);
}

TDomainCategories FillDomainCache(AssocArrays::TAssoc &domains)
{
    TDomainCategories cache;
    for (const Variant &key : domains.Keys()) {
        const QString category = domains[key]["project_category"].Val().ToString();
        // Leaving out an empty category loses nothing, since looking up a missing domain gives an
        // empty text as well.
        if (!category.isEmpty()) {
            cache.insert(key.ToString(), category);
        }
    }
    return cache;
}

QList<TLogNode> ScanLogFiles(const QString &Directory, const TDomainCategories &DomainCache, bool GroupByTLD,
                             const QString &NoTLDTitle)
{
    const std::optional<Platform::TFolder> root = Platform::TFolder::Open(Directory, true);
    if (!root) {
        return {};
    }
    QList<TLogNode> nodes =
        ScanDirectoryWithCache(*root, QString(), TScan{DomainCache, GroupByTLD, NoTLDTitle});
    for (TLogNode &node : nodes) {
        // Text alone is changed: a root log error.log is shown as Error.log, but its Path must
        // keep the spelling on disk.
        node.Text = CapitalizeFirst(node.Text);
    }
    return nodes;
}

} // namespace Tarn::LogViewer
