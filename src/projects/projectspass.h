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

} // namespace Tarn::Init
