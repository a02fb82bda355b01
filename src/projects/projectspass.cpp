#include "projects/projectspass.h"

#include "catalogue/catalogfolders.h"
#include "catalogue/placeholders.h"
#include "core/assocarrays.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/valuesyntax.h"
#include "platform/handover.h"
#include "projects/clifiles.h"
#include "projects/domainrecord.h"
#include "projects/projectsearch.h"

#include <QFileInfo>
#include <QThreadPool>

namespace Tarn::Projects {

namespace {

void CompleteDomain(const QString &key, TAssoc &record, const TInstalled &installed)
{
    record["defected"].SetVal(record["superdefect"].Val());
    if (!Utils::IsTrueValue(record["project_enabled"].Val()))
        return;
    TDomainReads reads;
    CompleteHostModules(key, record, installed, reads);
    record["envs"].Clear();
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
    const TInstalled installed;
    for (const Variant &key : domains.AscKeys())
        CompleteDomain(key.ToString(), domains[key], installed);
    if (!WriteConsoleFiles())
        DeleteProjectsData();
}

} // namespace Tarn::Projects
