#pragma once

// The projects pass: brings the projects' side of App up to date. It rebuilds the Node version list,
// on the start-up call searches and reads the projects anew, completes every domain record (defected,
// host_modules, envs) and rewrites the console files of data/cli. The project search is part of it.

#include <QString>

namespace Tarn::Init {

// first false (start-up, once per run): App['domains'] is emptied and filled by the project search.
// first true (every later call): the known records are completed again as they stand. Reports its
// failures in the general log. Main thread.
void InitProjects(bool first);

// Fills App['node'] with "Node-<version>" for every version folder of addons/NVM.
void BuildNodeList();

// The project search: a project is a folder that holds a sub-folder named ".cvn" (in any case). The
// search walks the configured folders to the configured depth, brings older project files up to date,
// makes an empty .cvn folder a new project from the installation's skeleton and reads every project.

// Searches the folders of path (separated by ";"; depth is their level, 1 for the configured list)
// down to settings.general.projects_search_depth levels (0 or less: no limit). Folder links are
// followed, each folder is entered once, and "node_modules" and "vendor" are never entered. A project
// whose files cannot be migrated or read is reported and the search goes on. Main thread.
void SearchProjects(const QString &path, int depth);

} // namespace Tarn::Init
