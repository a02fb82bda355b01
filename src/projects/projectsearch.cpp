#include "projects/projectsearch.h"

#include "catalogue/catalogfolders.h"
#include "core/assocarrays.h"
#include "core/error.h"
#include "core/filepool.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/utils_encoding.h"
#include "core/utils_files.h"
#include "platform/folder.h"
#include "projects/domainrecord.h"
#include "projects/migration.h"
#include "projects/projectfile.h"
#include "runtime/lang.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSet>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace Tarn::Projects {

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

// A failure that a project's file work reports, written into the general log on the main thread.
struct TFailure
{
    QString obj;
    QString msg;
    const char *descrKey = nullptr;
};

// One project the walk found. Its file work fills in what the main thread then reports and reads.
struct TFoundProject
{
    QString projectDir;
    QString cvnDir;
    QList<TFailure> failures;
    // Set when the project is to be read: its project.ini, the listing of its .cvn folder, and the
    // project.ini as read, both taken once the files were up to date.
    QString projectIni;
    std::optional<Catalogue::TFixedNames> names;
    TProjectIni read;
    // Its domains, read ahead after the file work.
    TProjectDraft draft;

    TReportFailure Reporter()
    {
        return [this](const QString &obj, const QString &msg, const char *descrKey) {
            failures.append({obj, msg, descrKey});
        };
    }
};

// The step of a project's file work that is running, for the report when it raises.
struct TProjectStep
{
    QString file;
    const char *descrKey = nullptr;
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

void Migrate(TFoundProject &project, const QString &projectIni, bool existing, TProjectStep &step)
{
    const Utils::TReplacements &placeholders = LegacyPlaceholders();
    static const TIniKeyRules rules = [] {
        TKeyReplacements keys;
        FillIniKeyReplacements(keys);
        return IniKeyRules(keys);
    }();
    // What escapes the clean-up is its read; its write reports itself.
    step = {projectIni, "err_reading_file"};
    RenameAndCleanIniKeysSmart(projectIni, rules, project.Reporter());
    // Bringing the files up to date rewrites files in place; no name in the folder changes.
    step.descrKey = "err_failed_make_changes";
    Catalogue::TFixedNames names(project.cvnDir);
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
    project.projectIni = projectIni;
    project.names = std::move(names);
    step = {projectIni, "err_reading_file"};
    project.read = TProjectIni::Read(projectIni);
}

void SetUpNewProject(TFoundProject &project, TProjectStep &step)
{
    const QString skeleton = root_dir + QStringLiteral("/system/skeleton");
    if (QFileInfo(skeleton).isDir()) {
        try {
            CopyFolder(skeleton, project.cvnDir);
        } catch (const EError &e) {
            project.failures.append({project.cvnDir, e.Message(), "err_failed_copy_dir"});
        }
    }
    for (const char *name : {"project.ini", "env.ini", "tasks.ini", "menu.ini"}) {
        const QString file = Catalogue::FixedNamePath(project.cvnDir, QLatin1String(name));
        if (QFileInfo(file).isFile())
            RenameIniSection(file, project.Reporter());
    }
    const QString projectIni = Catalogue::FixedNamePath(project.cvnDir, QStringLiteral("project.ini"));
    if (QFileInfo(projectIni).isFile())
        Migrate(project, projectIni, false, step);
}

// The file work of one project; touches nothing but its folder, on any thread.
void Prepare(TFoundProject &project)
{
    TProjectStep step{project.cvnDir, "err_failed_make_changes"};
    try {
        Utils::RemoveReadOnlyFoldersRecursive(project.projectDir, {}, -1);
        const QString projectIni = Catalogue::FixedNamePath(project.cvnDir, QStringLiteral("project.ini"));
        if (QFileInfo(projectIni).isFile())
            Migrate(project, projectIni, true, step);
        else if (Utils::IO_GetFilesCount(project.cvnDir) == 0)
            SetUpNewProject(project, step);
    } catch (const EError &e) {
        // One project whose files cannot be brought up to date must not stop the search.
        project.failures.append({step.file, e.Message(), step.descrKey});
    }
}

// A found project and the end of its work (the file work, then reading its domains ahead), which
// raises what the work raised beyond the failures it reported. The work holds the project, so the
// project does not hold the work.
struct TQueuedProject
{
    std::shared_ptr<TFoundProject> project;
    std::shared_future<void> done;
};

// Reports what the project's file work met and reads the project into App. Main thread.
void Read(const TQueuedProject &queued, const TInstalled &installed)
{
    TFoundProject &project = *queued.project;
    // What the work reported before anything unexpected stopped it is reported all the same.
    for (const TFailure &failure : project.failures)
        Log::ErrLog(QString(), QString(), failure.obj, failure.msg, Lang(failure.descrKey));
    queued.done.get();
    if (!project.names)
        return;
    try {
        InitProject(project.projectIni, *project.names, installed, project.read, &project.draft);
    } catch (const EError &e) {
        Log::ErrLog(QString(), QString(), project.projectIni, e.Message(), Lang("err_dc_file_not_read"));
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

} // namespace

// The walk runs on a thread of its own: it hands each project it finds to the pool for its file work and
// to the main thread, in the order it found them, for reading. The domains are read ahead on the pool
// once the main thread has said how (Resume): the file work may begin before App holds what reading
// the domains needs.
class TSearch
{
public:
    int limit = 0;
    // Folder identities (device and node number): a link loop ends, whatever the depth limit.
    QSet<QString> visited;
    // Set when the main thread stopped reading: the walk ends early.
    std::atomic<bool> abandoned = false;

    // The pool's tasks use the search.
    ~TSearch() { pool.WaitForDone(); }

    // cvnIdentity: of the .cvn folder, which links can make one for several projects; the file work on
    // it for one of them begins once the file work for the one found before has ended.
    void Found(const QString &projectDir, const QString &cvnDir, const QString &cvnIdentity)
    {
        auto project = std::make_shared<TFoundProject>();
        project->projectDir = projectDir;
        project->cvnDir = cvnDir;
        auto done = std::make_shared<std::promise<void>>();
        std::shared_future<void> before = prepareOf.value(cvnIdentity);
        // The walk does not know how many it will find.
        const std::shared_future<void> prepared =
            pool.Submit(TFilePool::UnknownCount,
                        [this, project, before, done] {
                            if (before.valid())
                                before.wait();
                            try {
                                Prepare(*project);
                            } catch (...) {
                                done->set_exception(std::current_exception());
                                return;
                            }
                            std::unique_lock lock(mutex);
                            if (!resumed) {
                                waiting.push_back({project, done});
                                return;
                            }
                            lock.unlock();
                            ReadAhead(*project, *done);
                        })
                .share();
        prepareOf.insert(cvnIdentity, prepared);
        const std::lock_guard lock(mutex);
        found.push_back({std::move(project), done->get_future().share()});
        changed.notify_one();
    }

    void End(std::exception_ptr failure)
    {
        const std::lock_guard lock(mutex);
        ended = true;
        walkFailure = std::move(failure);
        changed.notify_one();
    }

    // From now on each project's domains are read ahead after its file work, with readAhead; with
    // none, they are left to the main thread. Main thread, which then leaves App as it is until every
    // project's work has ended.
    void Resume(const TReadAhead *readAhead)
    {
        std::vector<TWaiting> prepared;
        {
            const std::lock_guard lock(mutex);
            ahead = readAhead;
            resumed = true;
            prepared.swap(waiting);
        }
        for (TWaiting &project : prepared)
            pool.Run(TFilePool::UnknownCount,
                     [this, project] { ReadAhead(*project.project, *project.done); });
    }

    // The next project the walk found, nothing once it has ended; raises what ended it early.
    std::optional<TQueuedProject> Next()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return !found.empty() || ended; });
        if (found.empty()) {
            if (walkFailure)
                std::rethrow_exception(walkFailure);
            return std::nullopt;
        }
        TQueuedProject next = std::move(found.front());
        found.pop_front();
        return next;
    }

private:
    // A project whose file work has ended before the search was resumed.
    struct TWaiting
    {
        std::shared_ptr<TFoundProject> project;
        std::shared_ptr<std::promise<void>> done;
    };

    void ReadAhead(TFoundProject &project, std::promise<void> &done)
    {
        try {
            if (project.names && ahead != nullptr)
                project.draft = TProjectDraft::Read(project.read, project.projectIni, *ahead);
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    }

    TFilePool pool;
    // The end of the last file work queued per .cvn folder; the walk's own.
    QHash<QString, std::shared_future<void>> prepareOf;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<TQueuedProject> found;
    bool ended = false;
    std::exception_ptr walkFailure;
    bool resumed = false;
    const TReadAhead *ahead = nullptr;
    std::vector<TWaiting> waiting;
};

namespace {

void SearchFolder(const QString &folder, int depth, TSearch &search)
{
    if (search.abandoned)
        return;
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
            if (entry.Name == marker) {
                const auto info = opened->ChildInfo(entry.Name, true);
                search.Found(projectDir, child, info ? info->Identity : child);
            }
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

TProjectSearch::TProjectSearch(const QString &path, int depth)
    : fPath(path), fSearch(std::make_unique<TSearch>())
{
    fSearch->limit = static_cast<int>((*App)["settings"]["general"]["projects_search_depth"].Val().ToInt64());
    fWalker = std::thread([search = fSearch.get(), path, depth] {
        try {
            for (const QString &folder : path.split(u';', Qt::SkipEmptyParts))
                SearchFolder(folder, depth, *search);
            search->End(nullptr);
        } catch (...) {
            search->End(std::current_exception());
        }
    });
}

TProjectSearch::~TProjectSearch()
{
    fSearch->abandoned = true;
    fWalker.join();
    // The search waits for its pool, whose tasks read ahead with what this one holds.
    fSearch.reset();
}

void TProjectSearch::Finish()
{
    // Reading a project adds no module, addon or Node version.
    fInstalled.emplace();
    try {
        fAhead.emplace(*fInstalled);
    } catch (const EError &) {
        // App lacks what every expansion reads: each project then reports it as it is read.
    }
    fSearch->Resume(fAhead ? &*fAhead : nullptr);
    // The domains are read ahead while App stays as it is: the main thread changes it only once the
    // work on every project has ended.
    std::vector<TQueuedProject> projects;
    std::exception_ptr walkFailure;
    try {
        while (std::optional<TQueuedProject> queued = fSearch->Next())
            projects.push_back(std::move(*queued));
    } catch (...) {
        // What ended the walk early is raised once the projects it found are read.
        walkFailure = std::current_exception();
    }
    for (const TQueuedProject &queued : projects)
        queued.done.wait();
    for (const TQueuedProject &queued : projects)
        Read(queued, *fInstalled);
    if (walkFailure)
        std::rethrow_exception(walkFailure);
}

void SearchProjects(const QString &path, int depth)
{
    TProjectSearch(path, depth).Finish();
}

} // namespace Tarn::Projects
