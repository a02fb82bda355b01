#pragma once

// The projects pass: brings the projects' side of App up to date. It rebuilds the Node version list,
// on the start-up call searches and reads the projects anew, completes every domain record (defected,
// host_modules, envs) and rewrites the console files of data/cli. The project search is part of it.

#include "projects/projectsearch.h"

#include <QString>
#include <memory>

namespace Tarn::Projects {

// The start-up pass's search begun early: the walk and the projects' file work need nothing that
// reading the addons and modules makes, so they run meanwhile. Nothing when the search path cannot
// be expanded yet. Main thread.
std::unique_ptr<TProjectSearch> BeginProjectsSearch();

// first false (start-up, once per run): App['domains'] is emptied and filled by the project search.
// first true (every later call): the known records are completed again as they stand. Reports its
// failures in the general log. begun: a search from BeginProjectsSearch, which the start-up call
// finishes when the folders still expand to its path; else it searches anew. Main thread.
void InitProjects(bool first, std::unique_ptr<TProjectSearch> begun = nullptr);

// Fills App['node'] with "Node-<version>" for every version folder of addons/NVM.
void BuildNodeList();

} // namespace Tarn::Projects
