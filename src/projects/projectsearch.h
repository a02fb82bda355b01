#pragma once

// The project search: a project is a folder that holds a sub-folder named ".cvn" (in any case). The
// search walks the configured folders to the configured depth, brings older project files up to date,
// makes an empty .cvn folder a new project from the installation's skeleton and reads every project.
//
// The walk runs on a thread of its own. The file work of each project it finds (clearing read-only
// folders, bringing its files up to date, the skeleton, reading project.ini) touches only that
// project's folder and runs on a pool, one project after another where links make one .cvn folder
// serve several. Reporting what that work met and reading the projects into App happen on the main
// thread, project by project in the order the walk found them, as if each had been set up and read
// before the next.

#include "projects/domainrecord.h"
#include "projects/projectfile.h"

#include <QString>
#include <memory>
#include <optional>
#include <thread>

namespace Tarn::Projects {

class TSearch;

// A search begun: the walk and every project's file work run while the main thread goes on, and App
// may still change meanwhile; Finish reads the domains and adds the projects to App. Destroyed
// unfinished, the search ends its walk early and waits for the work begun. Main thread.
class TProjectSearch
{
public:
    TProjectSearch(const QString &path, int depth);
    TProjectSearch(const TProjectSearch &) = delete;
    TProjectSearch &operator=(const TProjectSearch &) = delete;
    ~TProjectSearch();

    const QString &Path() const { return fPath; }
    // As SearchProjects does, from where the search stands.
    void Finish();

private:
    QString fPath;
    std::optional<TInstalled> fInstalled;
    std::optional<TReadAhead> fAhead;
    std::unique_ptr<TSearch> fSearch;
    std::thread fWalker;
};

// Searches the folders of path (separated by ";"; depth is their level, 1 for the configured list)
// down to settings.general.projects_search_depth levels (0 or less: no limit). Folder links are
// followed, each folder is entered once, and "node_modules" and "vendor" are never entered. A project
// whose files cannot be migrated or read is reported and the search goes on. Main thread.
void SearchProjects(const QString &path, int depth);

} // namespace Tarn::Projects
