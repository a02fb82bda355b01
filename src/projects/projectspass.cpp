#include "projects/projectspass.h"

#include "catalogue/catalogfolders.h"
#include "catalogue/placeholders.h"
#include "core/assocarrays.h"
#include "core/error.h"
#include "core/filepool.h"
#include "core/globals.h"
#include "core/valuesyntax.h"
#include "platform/handover.h"
#include "projects/clifiles.h"
#include "projects/domainrecord.h"
#include "projects/projectsearch.h"

#include <QFileInfo>
#include <QThreadPool>
#include <algorithm>
#include <exception>
#include <vector>

namespace Tarn::Projects {

namespace {

// Domains completed in a row by one thread.
constexpr qsizetype DomainsPerRun = 256;

void CompleteDomain(const QString &key, TAssoc &record, const TInstalled &installed, TDomainReads &reads)
{
    record["defected"].SetVal(record["superdefect"].Val());
    if (!Utils::IsTrueValue(record["project_enabled"].Val()))
        return;
    CompleteHostModules(key, record, installed, reads);
    record["envs"].Clear();
}

// The domains are completed side by side, each touching only its own record and reading what the pass
// does not change; what they report is written afterwards in key order. One whose completion needs
// more than reads is completed again on the main thread.
void CompleteDomains(const std::vector<TDomainEntry> &domains, const TInstalled &installed)
{
    struct TCompletion
    {
        QString key;
        TAssoc *record;
        TDomainReads reads;
        bool onMain = false;
        std::exception_ptr failure;
    };
    const Env::TAlwaysSnapshot always;
    std::vector<TCompletion> completions;
    completions.reserve(domains.size());
    for (const TDomainEntry &domain : domains)
        completions.push_back({domain.key, domain.record, TDomainReads(always), false, nullptr});
    const qsizetype count = qsizetype(completions.size());
    TFilePool::Share((count + DomainsPerRun - 1) / DomainsPerRun, [&](qsizetype run) {
        for (qsizetype i = run * DomainsPerRun; i < std::min(count, (run + 1) * DomainsPerRun); ++i) {
            TCompletion &completion = completions[std::size_t(i)];
            try {
                CompleteDomain(completion.key, *completion.record, installed, completion.reads);
            } catch (const Env::ENeedsMainThread &) {
                completion.onMain = true;
            } catch (...) {
                completion.failure = std::current_exception();
            }
        }
    });
    // Every domain but a failed one is completed by now, so each one's reports are written also when
    // another one failed; the first failure ends the pass afterwards.
    std::exception_ptr failure;
    for (TCompletion &completion : completions) {
        if (completion.failure) {
            failure = failure ? failure : completion.failure;
        } else if (completion.onMain) {
            TDomainReads reads;
            CompleteDomain(completion.key, *completion.record, installed, reads);
        } else {
            completion.reads.WriteReports();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Every record in natural order of the keys, found once for the whole pass.
std::vector<TDomainEntry> OrderedDomains(TAssoc &domains)
{
    std::vector<TDomainEntry> ordered;
    ordered.reserve(std::size_t(domains.Count()));
    for (const Variant &key : domains.AscKeys())
        ordered.push_back({key.ToString(), &domains[key]});
    return ordered;
}

// The configured folders, joined and expanded.
QString SearchPath()
{
    const QString list = (*App)["settings"]["general"]["projects_search_path"].ToText(QStringLiteral(";"));
    return Env::Cfg(QString(), QStringLiteral("/"), list, true, true);
}

} // namespace

std::unique_ptr<TProjectSearch> BeginProjectsSearch()
{
    try {
        return std::make_unique<TProjectSearch>(SearchPath(), 1);
    } catch (const std::exception &) {
        // The pass meets the same failure and reports it.
        return nullptr;
    }
}

void BuildNodeList()
{
    TAssoc &node = (*App)["node"];
    const QString nvm = root_dir + QStringLiteral("/addons/NVM");
    if (!QFileInfo(nvm).isDir())
        return;
    QStringList folders;
    try {
        folders = Catalogue::SubFolders(nvm);
    } catch (const EError &) {
        return;
    }
    for (const QString &folder : folders) {
        if (folder == QLatin1String("nodejs") || folder == QLatin1String("corvane_data"))
            continue;
        const QString key =
            QStringLiteral("Node-") + QString(folder).remove(QChar(u'v'), Qt::CaseInsensitive);
        if (!node.IsSet(key))
            node.Add(key);
    }
}

void InitProjects(bool first, std::unique_ptr<TProjectSearch> begun)
{
    // The pass changes nothing that every expansion reads.
    const Env::THoldAlwaysValues always;
    TAssoc &domains = (*App)["domains"];
    (*App)["node"].Clear();
    if (!first)
        domains.Clear();
    BuildNodeList();
    if (!first) {
        // What was read since the search began may have changed what the folders expand to; the work
        // of a search of other folders ends before this one begins.
        const QString path = SearchPath();
        if (begun && begun->Path() != path)
            begun.reset();
        if (begun) {
            begun->Finish();
            // What it still holds, hundreds of parsed project files and its threads, goes beside the
            // rest of the pass; none of it refers to App.
            QThreadPool::globalInstance()->start(
                Platform::HandedOver([search = begun.release()] { delete search; }));
        } else {
            SearchProjects(path, 1);
        }
    }
    // The old file stays until the new one replaces it: the command-line tool may read it during the
    // pass. A pass with no domains, or one whose writing failed, leaves none.
    if (domains.Count() == 0) {
        DeleteProjectsData();
        return;
    }
    const std::vector<TDomainEntry> ordered = OrderedDomains(domains);
    CompleteDomains(ordered, TInstalled());
    if (!WriteConsoleFiles(ordered))
        DeleteProjectsData();
}

} // namespace Tarn::Projects
