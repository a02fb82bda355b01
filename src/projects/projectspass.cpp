#include "projects/projectspass.h"

#include "catalogue/catalogfolders.h"
#include "catalogue/placeholders.h"
#include "core/assocarrays.h"
#include "core/error.h"
#include "core/filepool.h"
#include "core/globals.h"
#include "core/valuesyntax.h"
#include "projects/clifiles.h"
#include "projects/domainrecord.h"
#include "projects/projectsearch.h"

#include <QFileInfo>
#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

namespace Tarn::Init {

namespace {

void CompleteDomain(const QString &key, TAssoc &record, const TInstalled &installed, TDomainReads &reads)
{
    record["defected"].SetVal(record["superdefect"].Val());
    if (!Utils::IsTrueValue(record["project_enabled"].Val()))
        return;
    CompleteHostModules(key, record, installed, reads);
    record["envs"].Clear();
}

// One domain completed on the pool, with what its completion met.
struct TCompletion
{
    QString key;
    TAssoc *record = nullptr;
    std::optional<TDomainReads> reads;
    bool needsMainThread = false;
    std::exception_ptr unexpected;
};

// The domains completed side by side: each touches its own record and only reads App, which stays as
// it is meanwhile; hundreds of domains are completed at every web server's start. Their reports are
// written in the domains' order, as if one was completed after the other, and a domain that reads
// what App lacks is completed on the main thread in its turn.
void CompleteDomains(TAssoc &domains, const TInstalled &installed)
{
    constexpr qsizetype DomainsPerTask = 32;
    std::optional<Env::TAlwaysSnapshot> always;
    try {
        always.emplace();
    } catch (const EError &) {
        // App lacks what every expansion reads: the main thread completes each domain.
    }
    std::vector<TCompletion> completions;
    for (const Variant &key : domains.AscKeys()) {
        TCompletion &completion = completions.emplace_back();
        completion.key = key.ToString();
        completion.record = &domains[key];
    }
    const qsizetype count = always ? qsizetype(completions.size()) : 0;
    TFilePool pool;
    for (qsizetype first = 0; first < count; first += DomainsPerTask) {
        pool.Run(count, [&, first] {
            for (qsizetype i = first; i < std::min(first + DomainsPerTask, count); ++i) {
                TCompletion &completion = completions[std::size_t(i)];
                try {
                    completion.reads.emplace(*always);
                    CompleteDomain(completion.key, *completion.record, installed, *completion.reads);
                } catch (const Env::ENeedsMainThread &) {
                    completion.needsMainThread = true;
                } catch (...) {
                    // Raised where the main thread meets the domain.
                    completion.unexpected = std::current_exception();
                }
            }
        });
    }
    pool.waitForDone();
    for (TCompletion &completion : completions) {
        if (completion.unexpected)
            std::rethrow_exception(completion.unexpected);
        if (completion.needsMainThread || !completion.reads) {
            TDomainReads reads;
            CompleteDomain(completion.key, *completion.record, installed, reads);
        } else {
            completion.reads->WriteReports();
        }
    }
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
        folders = SubFolders(nvm);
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
        // What was read since the search began may have changed what the folders expand to.
        const QString path = SearchPath();
        if (begun && begun->Path() == path)
            begun->Finish();
        else
            SearchProjects(path, 1);
        // Its threads go before the console files start theirs.
        begun.reset();
    }
    // The old file stays until the new one replaces it: the command-line tool may read it during the
    // pass. A pass with no domains, or one whose writing failed, leaves none.
    if (domains.Count() == 0) {
        DeleteProjectsData();
        return;
    }
    CompleteDomains(domains, TInstalled());
    if (!WriteConsoleFiles())
        DeleteProjectsData();
}

} // namespace Tarn::Init
