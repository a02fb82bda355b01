#pragma once

// The log files under the logs folder as the log viewer's tree shows them: folders and logs in natural
// order, folders without a log anywhere below left out, the root names capitalised, and the per-domain
// logs of a folder named "domains" shown under their domain (optionally under a group: the project's
// category or the domain's top-level domain). Built from the folder alone, without widgets.

#include <QHash>
#include <QList>
#include <QString>

namespace Tarn::AssocArrays {
class TAssoc;
} // namespace Tarn::AssocArrays

namespace Tarn::LogViewer {

struct TLogNode
{
    // The name shown.
    QString Text;
    // A log's real path relative to the logs folder ("domains/site.test_error.log"), by which it is
    // opened, since the shown texts differ from the names on disk; empty for folders, groups and domains.
    QString Path;
    QList<TLogNode> Children;
};

// Domain key to project category.
using TDomainCategories = QHash<QString, QString>;

// The text before the first "_"; all of FileName without one; empty when FileName begins with "_".
QString GetDomainName(const QString &FileName);
// The domain's non-empty category, else the text after its last "."; empty without either.
QString GetTLDorCategory(const QString &DomainName, const TDomainCategories &DomainCache);
// FileName without the domain and the "_" after it.
QString GetFileNameWithoutDomain(const QString &FileName, const QString &DomainName);
// The first character upper-cased when it is an ASCII letter.
QString CapitalizeFirst(const QString &S);

// The non-empty project_category of every domain of domains (App['domains']).
TDomainCategories FillDomainCache(AssocArrays::TAssoc &domains);

// The root nodes for the logs under Directory; none when it is no folder. NoTLDTitle names the group
// of domains that have neither a category nor a ".". Linked folders are not entered, so a link back up
// the tree cannot loop.
QList<TLogNode> ScanLogFiles(const QString &Directory, const TDomainCategories &DomainCache, bool GroupByTLD,
                             const QString &NoTLDTitle);

} // namespace Tarn::LogViewer
