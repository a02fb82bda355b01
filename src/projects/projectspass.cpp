#include "projects/projectspass.h"

#include "catalogue/catalogfolders.h"
#include "catalogue/placeholders.h"
#include "core/assocarrays.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/utils_encoding.h"
#include "core/utils_files.h"
#include "core/valuesyntax.h"
#include "platform/folder.h"
#include "projects/clifiles.h"
#include "projects/domainrecord.h"
#include "projects/migration.h"
#include "projects/projectfile.h"
#include "runtime/lang.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace Tarn::Init {

namespace {

void CompleteDomain(const QString &key, TAssoc &record, const TInstalled &installed)
{
    record["defected"].SetVal(record["superdefect"].Val());
    if (!Utils::IsTrueValue(record["project_enabled"].Val()))
        return;
    CompleteHostModules(key, record, installed);
    record["envs"].Clear();
}

} // namespace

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

void InitProjects(bool first)
{
    TAssoc &domains = (*App)["domains"];
    (*App)["node"].Clear();
    if (!first)
        domains.Clear();
    BuildNodeList();
    if (!first) {
        const QString list =
            (*App)["settings"]["general"]["projects_search_path"].ToText(QStringLiteral(";"));
        SearchProjects(Env::Cfg(QString(), QStringLiteral("/"), list, true, true), 1);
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

namespace {

using Platform::TFolder;

QString ChildPath(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

bool IsFolderEntry(const TFolder &folder, const Platform::TFolderEntry &entry)
{
    if (entry.Kind == Platform::TEntryKind::Folder)
        return true;
    if (entry.Kind != Platform::TEntryKind::Link)
        return false;
    const auto target = folder.ChildInfo(entry.Name, true);
    return target && target->IsFolder;
}

// The step of a project's set-up that is running, for the report when it raises.
struct TProjectStep
{
    QString file;
    QString descr;
};

void CopyFolder(const QString &from, const QString &to)
{
    const auto source = TFolder::Open(from, true);
    const auto entries = source ? source->Entries() : std::nullopt;
    if (!entries)
        throw EError(QStringLiteral("The folder \"%1\" cannot be listed").arg(from));
    for (const Platform::TFolderEntry &entry : *entries) {
        const QString target = ChildPath(to, entry.Name);
        if (entry.Kind == Platform::TEntryKind::Folder) {
            if (!QDir().mkpath(target))
                throw EError(QStringLiteral("The folder \"%1\" cannot be created").arg(target));
            CopyFolder(ChildPath(from, entry.Name), target);
        } else if (QFileInfo(ChildPath(from, entry.Name)).isFile()) {
            // A file that cannot be copied is passed over; the project is set up from the rest.
            QFile::copy(ChildPath(from, entry.Name), target);
        }
    }
}

void MigrateAndRead(const QString &cvnDir, const QString &projectIni, bool existing,
                    const TInstalled &installed, TProjectStep &step)
{
    const Utils::TReplacements &placeholders = LegacyPlaceholders();
    static const TIniKeyRules rules = [] {
        TKeyReplacements keys;
        FillIniKeyReplacements(keys);
        return IniKeyRules(keys);
    }();
    step = {projectIni, Lang("err_failed_make_changes")};
    RenameAndCleanIniKeysSmart(projectIni, rules);
    // Bringing the files up to date and reading them rewrites files in place; no name in the folder
    // changes.
    const TFixedNames names(cvnDir);
    if (existing) {
        for (const char *name : {"env.ini", "tasks.ini", "menu.ini"}) {
            step.file = names.Path(QLatin1String(name));
            if (names.Has(QLatin1String(name)) && QFileInfo(step.file).isFile())
                Utils::ReplaceWordsInFile(step.file, placeholders);
        }
        for (const char *name : {"Apache", "Nginx", "Caddy"}) {
            step.file = names.Path(QLatin1String(name));
            if (names.Has(QLatin1String(name)))
                ReplaceWordsInDirFiles(step.file, placeholders);
        }
    }
    step = {projectIni, Lang("err_dc_file_not_read")};
    InitProject(projectIni, names, installed);
}

void SetUpNewProject(const QString &cvnDir, const TInstalled &installed, TProjectStep &step)
{
    const QString skeleton = root_dir + QStringLiteral("/system/skeleton");
    if (QFileInfo(skeleton).isDir()) {
        try {
            CopyFolder(skeleton, cvnDir);
        } catch (const EError &e) {
            Log::ErrLog(QString(), QString(), cvnDir, e.Message(), Lang("err_failed_copy_dir"));
        }
    }
    for (const char *name : {"project.ini", "env.ini", "tasks.ini", "menu.ini"}) {
        const QString file = FixedNamePath(cvnDir, QLatin1String(name));
        if (QFileInfo(file).isFile())
            RenameIniSection(file);
    }
    const QString projectIni = FixedNamePath(cvnDir, QStringLiteral("project.ini"));
    if (QFileInfo(projectIni).isFile())
        MigrateAndRead(cvnDir, projectIni, false, installed, step);
}

void HandleProject(const QString &projectDir, const QString &cvnDir, const TInstalled &installed)
{
    TProjectStep step{cvnDir, Lang("err_failed_make_changes")};
    try {
        Utils::RemoveReadOnlyFoldersRecursive(projectDir, {}, -1);
        const QString projectIni = FixedNamePath(cvnDir, QStringLiteral("project.ini"));
        if (QFileInfo(projectIni).isFile())
            MigrateAndRead(cvnDir, projectIni, true, installed, step);
        else if (Utils::IO_GetFilesCount(cvnDir) == 0)
            SetUpNewProject(cvnDir, installed, step);
    } catch (const EError &e) {
        // One project whose files cannot be brought up to date or read must not stop the search.
        Log::ErrLog(QString(), QString(), step.file, e.Message(), step.descr);
    }
}

// ".cvn" when the folder holds it, else the first entry of the listing that matches it ignoring case.
QString MarkerName(const QList<Platform::TFolderEntry> &entries)
{
    QString found;
    for (const Platform::TFolderEntry &entry : entries) {
        if (entry.Name == QLatin1String(".cvn"))
            return entry.Name;
        if (found.isEmpty() && entry.Name.compare(QLatin1String(".cvn"), Qt::CaseInsensitive) == 0)
            found = entry.Name;
    }
    return found;
}

struct TSearch
{
    int limit = 0;
    // Folder identities (device and node number): a link loop ends, whatever the depth limit.
    QSet<QString> visited;
    // Reading a project adds no module, addon or Node version.
    const TInstalled installed;
};

void SearchFolder(const QString &folder, int depth, TSearch &search)
{
    const auto opened = TFolder::Open(folder, true);
    if (!opened)
        return;
    const QString identity = opened->Info().Identity;
    if (search.visited.contains(identity))
        return;
    search.visited.insert(identity);
    const auto entries = opened->Entries();
    if (!entries)
        return;
    const QString projectDir = folder.size() > 1 && folder.endsWith(u'/') ? folder.chopped(1) : folder;
    const QString marker = MarkerName(*entries);
    for (const Platform::TFolderEntry &entry : *entries) {
        if (!IsFolderEntry(*opened, entry))
            continue;
        const QString child = ChildPath(projectDir, entry.Name);
        if (entry.Name.compare(QLatin1String(".cvn"), Qt::CaseInsensitive) == 0) {
            // Of several spellings only the one the fixed-name rule picks makes the project.
            if (entry.Name == marker)
                HandleProject(projectDir, child, search.installed);
            continue;
        }
        if (entry.Name == QLatin1String("node_modules") || entry.Name == QLatin1String("vendor"))
            continue;
        if (search.limit > 0 && depth + 1 > search.limit)
            continue;
        SearchFolder(child, depth + 1, search);
    }
}

} // namespace

void SearchProjects(const QString &path, int depth)
{
    TSearch search;
    search.limit = static_cast<int>((*App)["settings"]["general"]["projects_search_depth"].Val().ToInt64());
    for (const QString &folder : path.split(u';', Qt::SkipEmptyParts))
        SearchFolder(folder, depth, search);
}

} // namespace Tarn::Init
