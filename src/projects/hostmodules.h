#pragma once

// The components a domain needs (host_modules): the installed modules and addons its environment
// names, "System", and its three engines. A component that is not installed makes the domain
// defected and is reported once while it stays the last one reported for the domain.

#include <QString>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::Init {

// name in the spelling of the first key of installed that equals it without regard to case; name
// itself when none does.
QString InstalledSpelling(const AssocArrays::TAssoc &installed, const QString &name);

// Rebuilds record's host_modules from its environment and engines: the environment's components in
// list order (engines and Node versions left out), "System" when the settings ask for it, then the
// Node, HTTP and PHP engines, installed or not. Sets defected for each missing component.
void CompleteHostModules(const QString &key, AssocArrays::TAssoc &record);

// The missing-component report for domain key: written when App['d_errors'][key] changes to name.
void ReportMissingComponent(const QString &key, const QString &name);

} // namespace Tarn::Init
