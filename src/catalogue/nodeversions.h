#pragma once

// The Node version manager addon keeps one folder per Node version ("v18.19.0", ...) in its addon
// folder; each needs the working folders etc and npm-cache.

#include <QString>

namespace Tarn::Env {

// Creates etc and npm-cache in every folder of addons/<ModuleName> whose name begins with a lower-case
// "v"; each folder that cannot be created is reported in the general log. Main thread only.
void InitNVM(const QString &ModuleName);

} // namespace Tarn::Env
